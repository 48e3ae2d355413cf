#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QDBusConnection;
class QWidget;

namespace nettoria {

// The notification-area icon. It always shows the current window icon of its owner form;
// tips are cut at 63 characters. Mouse actions over it leave as EventoTray with the number
// of the mouse message: 517 the right button released, 515 the left double click.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int kRightButtonUp = 517;
    static constexpr int kLeftDoubleClick = 515;
    static constexpr int kMaxTip = 63;

    // Asks the session bus whether the notification area is a StatusNotifierItem host.
    explicit TrayIcon(QObject* parent = nullptr);

    // The owner form; only the first call counts. Every other operation does nothing
    // before it.
    void SetForm(QWidget* form);
    // Shows the icon with the owner's window icon and `toolTip`.
    void CreaIcona(const QString& toolTip);
    // Shows the owner's current window icon; an empty `toolTip` keeps the previous tip.
    void ModificaIcona(const QString& toolTip);
    // Removes the icon.
    void CancellaIcona();

    // A StatusNotifierItem host reports a single activation only: there a single click
    // counts as the double click.
    bool statusNotifierHost() const { return m_statusNotifierHost; }
    void setStatusNotifierHost(bool host) { m_statusNotifierHost = host; }

    // The platform icon, for the context menu that a StatusNotifierItem host shows itself.
    QSystemTrayIcon& systemTrayIcon() { return m_icon; }

signals:
    void EventoTray(int tipoEvento);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_icon;
    QPointer<QWidget> m_form;
    bool m_formAssegnata = false;
    bool m_statusNotifierHost = false;
};

// True when `bus` has a StatusNotifierItem watcher (KDE; GNOME with AppIndicator).
bool HasStatusNotifierHost(const QDBusConnection& bus);

} // namespace nettoria
