#pragma once

#include <QString>
#include <functional>

namespace nettoria {

class UiPort;

// ApriDocumento: opens documents and web addresses with the desktop's associated program
// and reports every failure, after a beep, in an information box with the program title.
class DocumentOpener {
public:
    // `title` gives the program title at the moment of use.
    DocumentOpener(UiPort& ui, std::function<QString()> title);

    // A file or folder the program itself names (an absolute path; a trailing "/" names a
    // folder), or an http or https address; anything else is refused and logged.
    void ApriDocumento(const QString& document);
    // An address that comes from outside the program (the rules file): opened only when it
    // is an http or https address.
    void ApriIndirizzoWeb(const QString& address);

private:
    void fail(const QString& message);
    void refuse(const QString& document);

    UiPort& m_ui;
    std::function<QString()> m_title;
};

// True for a well-formed http: or https: address with a host.
bool IsWebAddress(const QString& text);

} // namespace nettoria
