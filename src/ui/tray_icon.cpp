/*
 * Wraps a QSystemTrayIcon for one owner form. SetForm fixes the form once, and CreaIcona,
 * ModificaIcona and CancellaIcona then show, refresh and hide the icon with that form's current
 * window icon. Activations become EventoTray codes. Whether a single click counts as a double
 * click is decided from the session bus when the object is built.
 */
#include "ui/tray_icon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace nettoria {

bool HasStatusNotifierHost(const QDBusConnection& bus) {
    const QDBusConnectionInterface* names = bus.interface();
    // A missing bus interface and a failed D-Bus call both read as no host.
    return names && names->isServiceRegistered(u"org.kde.StatusNotifierWatcher"_s).value();
}

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), m_statusNotifierHost(HasStatusNotifierHost(QDBusConnection::sessionBus())) {
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
}

void TrayIcon::SetForm(QWidget* form) {
    if (m_formAssegnata)
        return;
    // The flag is set even for a null form, so a null first call leaves every later icon empty. A
    // form destroyed since then does the same, because m_form is a QPointer.
    m_formAssegnata = true;
    m_form = form;
}

void TrayIcon::CreaIcona(const QString& toolTip) {
    if (!m_formAssegnata)
        return;
    m_icon.setIcon(m_form ? m_form->windowIcon() : QIcon());
    m_icon.setToolTip(toolTip.left(kMaxTip));
    m_icon.show();
}

void TrayIcon::ModificaIcona(const QString& toolTip) {
    if (!m_formAssegnata)
        return;
    m_icon.setIcon(m_form ? m_form->windowIcon() : QIcon());
    if (!toolTip.isEmpty())
        m_icon.setToolTip(toolTip.left(kMaxTip));
}

void TrayIcon::CancellaIcona() {
    if (!m_formAssegnata)
        return;
    m_icon.hide();
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Context:
        emit EventoTray(kRightButtonUp);
        return;
    case QSystemTrayIcon::DoubleClick:
        emit EventoTray(kLeftDoubleClick);
        return;
    case QSystemTrayIcon::Trigger:
        if (m_statusNotifierHost)
            emit EventoTray(kLeftDoubleClick);
        return;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        return;
    }
}

} // namespace nettoria
