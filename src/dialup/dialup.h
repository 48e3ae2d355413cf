#pragma once

#include "dialup/dialup_backend.h"
#include "dialup/ras_entry.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

namespace nettoria {

class Nettoria;
class DialupTab;
class ConnectionMonitor;

// The table of phone-book entries, the entry treated as connected, the dial-up items of the
// tray menu (as a model the menu reads) and the dial and hang-up commands.
class Dialup : public QObject {
    Q_OBJECT
public:
    static inline const QString kNessunProfilo = QStringLiteral("Nessun profilo di accesso");

    // One entry item of the tray submenu.
    struct MenuItem {
        QString caption;
        bool enabled = true;
    };

    Dialup(Nettoria& hub, std::unique_ptr<DialupBackend> backend, QObject* parent = nullptr);
    ~Dialup() override;

    DialupBackend& backend() { return *m_backend; }
    DialupTab& tab() { return *m_tab; }
    ConnectionMonitor& monitor() { return *m_monitor; }

    // The entries, in the phone book's order; empty until the first rebuild.
    const QVector<VoceRAS>& ElencoRAS() const { return m_elencoRAS; }
    // "Registra" of the dial-up tab: entry `index` becomes `voce` and is stored in section
    // "RAS" of the settings file. Nothing for an index outside the table.
    void storeEntry(int index, const VoceRAS& voce);

    // Index into ElencoRAS of the entry treated as connected; -1 none.
    int ConnessioneAttiva() const { return m_connessioneAttiva; }
    // Takes the entry of the first active connection (RASActiveEntry) as the connected one,
    // or none; returns it.
    int refreshActiveEntry();
    // No entry is treated as connected any more (start-up, the end of a call).
    void clearActiveEntry() { m_connessioneAttiva = -1; }

    // Rebuilds ElencoRAS, the dial-up tab's list and the submenu's entry items from the
    // phone book and section "RAS" of `iniFile`, then AbilitaBottoniRAS. No entry is
    // selected afterwards.
    void AggiornaRAS(const QString& iniFile);
    // The settings file of the last rebuild, where "Registra" stores.
    QString iniFile() const { return m_iniFile; }
    // Index of the first active connection's entry (exact name match), or -1.
    int RASActiveEntry();
    // At least one active connection, known entry or not.
    bool RASConnected();
    // Brings up to date the submenu's items, "Disconnetti", "Registra", the monitor timer
    // and the colours flag.
    void AbilitaBottoniRAS();

    // The submenu's entry items: item 0 always exists ("Nessun profilo di accesso" while
    // the table is empty); menuItemCount() is how many of them stand for entries.
    int menuItemCount() const { return m_menuCount; }
    const QVector<MenuItem>& menuItems() const { return m_menu; }
    bool mnuPopRASChiudiEnabled() const { return m_chiudiEnabled; }
    bool cmdRASModificaEnabled() const { return m_modificaEnabled; }
    // The dial-up list and server field show the window colour (true) or the button-face
    // colour (false).
    bool usaRASColours() const { return m_usaRASColours; }

    // Click of entry item `index`: shows the entry in the dial-up tab and dials it; without
    // such an entry, the error "Connnessione di accesso remoto non trovata.".
    void mnuPopRASConn(int index);
    // "Disconnetti": hangs up the connection of entry ConnessioneAttiva, then waits a second.
    void mnuPopRASChiudi();

signals:
    // The table, the list and the submenu items were rebuilt.
    void entriesChanged();
    // AbilitaBottoniRAS ran.
    void buttonsChanged();

private:
    Nettoria& m_hub;
    std::unique_ptr<DialupBackend> m_backend;
    std::unique_ptr<DialupTab> m_tab;
    std::unique_ptr<ConnectionMonitor> m_monitor;
    QString m_iniFile;
    QVector<VoceRAS> m_elencoRAS;
    int m_connessioneAttiva = -1;
    QVector<MenuItem> m_menu{{kNessunProfilo, true}};
    int m_menuCount = 0;
    bool m_chiudiEnabled = false;
    bool m_modificaEnabled = false;
    bool m_usaRASColours = false;
};

} // namespace nettoria
