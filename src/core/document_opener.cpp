/*
 * Opens a local path or an http or https address through the UI port's openDocument, after
 * checking the text. A string that neither starts with "/" nor passes IsWebAddress is refused and
 * logged. A local path that does not exist is reported as a missing path or a missing file. Every
 * failure goes through fail, which beeps and shows an information box titled by the title
 * callback, read when the failure happens.
 */
#include "core/document_opener.h"

#include "core/activity_log.h"
#include "core/ui_port.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace nettoria {

bool IsWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s) &&
           !url.host().isEmpty();
}

DocumentOpener::DocumentOpener(UiPort& ui, std::function<QString()> title)
    : m_ui(ui), m_title(std::move(title)) {}

void DocumentOpener::ApriDocumento(const QString& document) {
    const bool local = document.startsWith(u'/');
    if (!local && !IsWebAddress(document)) {
        refuse(document);
        return;
    }
    if (local && !QFileInfo::exists(document)) {
        // A trailing "/" or a missing parent directory makes it a missing path: "/tmp/x/y.txt"
        // with no "/tmp/x" reports "Il percorso", while a missing "/tmp/y.txt" reports "Il file".
        const bool folder = document.endsWith(u'/') || !QFileInfo(document).absoluteDir().exists();
        fail((folder ? u"Il percorso "_s : u"Il file "_s) + document + u" non esiste.");
        return;
    }
    switch (m_ui.openDocument(document)) {
    case UiPort::OpenResult::Opened:
        return;
    case UiPort::OpenResult::NoApplication:
        fail(u"Nessuna applicazione è associata al file "_s + document);
        return;
    case UiPort::OpenResult::Failed:
        break;
    }
    fail(u"Si è verificato un errore nell'apertura del file "_s + document);
}

void DocumentOpener::ApriIndirizzoWeb(const QString& address) {
    if (!IsWebAddress(address)) {
        refuse(address);
        return;
    }
    ApriDocumento(address);
}

void DocumentOpener::refuse(const QString& document) {
    ScriviLog(0, u"ERRORE: apertura rifiutata, non è un indirizzo http o https: "_s + document);
    fail(u"Si è verificato un errore nell'apertura del file "_s + document);
}

void DocumentOpener::fail(const QString& message) {
    m_ui.beep();
    m_ui.messageBox(message, UiPort::Icon::Information, UiPort::Buttons::Ok, UiPort::Answer::Ok,
                    m_title());
}

} // namespace nettoria
