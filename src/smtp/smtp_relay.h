#pragma once

#include <QObject>

namespace nettoria {

class Nettoria;

// The SMTP relay: the mail program's session on srvSmtp relayed byte for byte to the
// upstream server on clnSmtp.
class SmtpRelay : public QObject {
    Q_OBJECT
public:
    explicit SmtpRelay(Nettoria& hub);
    ~SmtpRelay() override;

    // Called by Resetta.
    void onReset();

private:
    Nettoria& m_hub;
};

} // namespace nettoria
