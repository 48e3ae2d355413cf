#pragma once

#include <QWidget>

namespace nettoria {

class Dialup;

// The "Connessioni" tab: the dial-up frame headed by chkUsaRAS (the entries, the selected
// entry's server and tariffs, "Registra", "Aggiorna") and the default SMTP server. The
// entry fields are bound to the DialupTab model; chkUsaRAS and txtDefaultSMTP are option
// fields that the window's binder binds. Tab goes through the controls as they stand, the
// heading check box first.
class ConnectionsTab : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionsTab(Dialup& dialup, QWidget* parent = nullptr);

private:
    void showColours();

    Dialup& m_dialup;
};

} // namespace nettoria
