#pragma once

#include <QObject>
#include <QString>
#include <QTime>

namespace nettoria {

class DesktopNotifications;
class Nettoria;

// What the person is told after scans deleted mail: the tray tip names how many went until
// the window "Posta eliminata" is opened, and, where the desktop offers notifications, one
// notification names the count and asks for that window when clicked.
class DeletedMailNotice : public QObject {
    Q_OBJECT
public:
    // `notifications` may be null: then the tip alone tells.
    DeletedMailNotice(Nettoria& hub, DesktopNotifications* notifications,
                      QObject* parent = nullptr);

    // The tray tip: the hub's, with the deletions not yet seen after the idle one.
    QString tip() const;
    // The window "Posta eliminata" was opened: the deletions count as seen.
    void seen();

signals:
    void tipChanged(const QString& tip);
    // The notification was clicked: the window "Posta eliminata" is wanted.
    void windowRequested();

private:
    void deleted(int count);

    QString m_hubTip;
    int m_unseen = 0;
    QTime m_last;
    DesktopNotifications* m_notifications;
};

} // namespace nettoria
