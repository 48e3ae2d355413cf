#pragma once

#include <QObject>

namespace nettoria {

class Nettoria;

// The POP3 filtering proxy: the mail program's session on srvPop3, the upstream login on
// clnPop3, the mailbox scan, and the byte relay afterwards.
class Pop3Proxy : public QObject {
    Q_OBJECT
public:
    explicit Pop3Proxy(Nettoria& hub);
    ~Pop3Proxy() override;

    // Called by Resetta: forgets everything of the session that ended.
    void onReset();

private:
    Nettoria& m_hub;
};

} // namespace nettoria
