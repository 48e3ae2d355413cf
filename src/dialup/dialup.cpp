/*
 * Keeps the entry table in step with the backend's phone book and the settings file, and derives
 * the tray submenu items and enabled flags that the tab and menu read. AggiornaRAS rebuilds the
 * table and the menu and then calls AbilitaBottoniRAS, and each announces itself by a signal.
 * Dialling and hanging up go straight to the backend, with refusals shown through the hub's
 * message box.
 */
#include "dialup/dialup.h"

#include "core/activity_log.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "core/ui_port.h"
#include "core/waits.h"
#include "dialup/connection_monitor.h"
#include "dialup/dialup_tab.h"
#include "hub/nettoria.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {
// The system's enumerations are read up to this many records.
constexpr int kMaxEnumerated = 256;
} // namespace

// Members are built in declaration order, so m_hub and m_backend are set before the tab and the
// monitor receive *this.
Dialup::Dialup(Nettoria& hub, std::unique_ptr<DialupBackend> backend, QObject* parent)
    : QObject(parent), m_hub(hub), m_backend(std::move(backend)),
      m_tab(std::make_unique<DialupTab>(*this)),
      m_monitor(std::make_unique<ConnectionMonitor>(hub, *this)) {}

Dialup::~Dialup() = default;

void Dialup::AggiornaRAS(const QString& iniFile) {
    m_iniFile = iniFile;
    // Item 0 is kept across the rebuild so it can stand for "no profile" when the phone book is
    // empty.
    m_menu.resize(1);
    const QStringList names = m_backend->entries().mid(0, kMaxEnumerated);
    const QString decimalPoint = QLocale().decimalPoint();
    m_elencoRAS.clear();
    // Indices change with the rebuild, so the tab's selection is dropped before the table is
    // refilled.
    m_tab->clearSelection();
    for (const QString& name : names)
        m_elencoRAS.append(entryFromValue(
            name, LeggiIni(u"RAS"_s, rasKey(name), QString(), iniFile), decimalPoint));

    if (m_elencoRAS.isEmpty()) {
        m_menu[0] = {kNessunProfilo, true};
        m_menuCount = 0;
    } else {
        // Resizing keeps item 0's old enabled flag; AbilitaBottoniRAS below resets the flags of
        // all entry items.
        m_menu.resize(m_elencoRAS.size());
        for (int i = 0; i < m_elencoRAS.size(); ++i)
            m_menu[i].caption = m_elencoRAS[i].Nome;
        m_menuCount = int(m_elencoRAS.size());
    }
    emit entriesChanged();
    AbilitaBottoniRAS();
}

void Dialup::storeEntry(int index, const VoceRAS& voce) {
    if (index < 0 || index >= m_elencoRAS.size())
        return;
    m_elencoRAS[index] = voce;
    ScriviIni(u"RAS"_s, voce.Nome, entryValue(voce), m_iniFile);
}

int Dialup::refreshActiveEntry() {
    m_connessioneAttiva = RASActiveEntry();
    return m_connessioneAttiva;
}

int Dialup::RASActiveEntry() {
    // Connections are tried in the system's order, and the first whose name matches any entry
    // wins: with connections "eth0" and "Tim" and only "Tim" in the table, the result is Tim's
    // index.
    const auto connections = m_backend->activeConnections().mid(0, kMaxEnumerated);
    for (const auto& connection : connections) {
        for (int i = 0; i < m_elencoRAS.size(); ++i) {
            if (m_elencoRAS[i].Nome == connection.entryName)
                return i;
        }
    }
    return -1;
}

bool Dialup::RASConnected() {
    return !m_backend->activeConnections().isEmpty();
}

void Dialup::AbilitaBottoniRAS() {
    const bool connected = RASConnected();
    for (int i = 0; i < m_menuCount && i < m_elencoRAS.size(); ++i)
        m_menu[i].enabled = !m_elencoRAS[i].SMTP.isEmpty() && !connected;
    m_chiudiEnabled = connected;
    m_modificaEnabled =
        !m_tab->text(DialupTab::Field::txtRASSMTP).isEmpty() && m_tab->lstRASIndex() >= 0;
    const bool usaRAS = m_hub.options().chkUsaRAS();
    m_monitor->setEnabled(usaRAS);
    m_usaRASColours = usaRAS;
    emit buttonsChanged();
}

void Dialup::mnuPopRASConn(int index) {
    AbilitaBottoniRAS();
    if (index < 0 || index > m_elencoRAS.size() - 1) {
        m_hub.ui().messageBox(u"Connnessione di accesso remoto non trovata."_s, UiPort::Icon::Error,
                              UiPort::Buttons::Ok, UiPort::Answer::Ok, m_hub.title());
        return;
    }
    m_tab->selectEntry(index);
    // The monitor marks the entry active once it sees the call connected.
    const QString nome = m_elencoRAS[index].Nome;
    QString error;
    if (!m_backend->dial(nome, error))
        m_hub.ui().messageBox(
            u"Impossibile avviare la connessione di accesso remoto "_s + nome + u": " + error,
            UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_hub.title());
}

void Dialup::mnuPopRASChiudi() {
    // With no entry treated as connected nothing is hung up, but the wait still runs;
    // ConnessioneAttiva is not changed here.
    if (m_connessioneAttiva >= 0 && m_connessioneAttiva < m_elencoRAS.size()) {
        const QString nome = m_elencoRAS[m_connessioneAttiva].Nome;
        const auto connections = m_backend->activeConnections().mid(0, kMaxEnumerated);
        for (const auto& connection : connections) {
            if (connection.entryName != nome)
                continue;
            QString error;
            if (!m_backend->hangUp(connection.handle, error))
                m_hub.ui().messageBox(u"Impossibile chiudere la connessione di accesso remoto "_s +
                                          nome + u": " + error,
                                      UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok,
                                      m_hub.title());
            // Only the first matching connection is ended, whether or not the hang-up succeeded.
            break;
        }
    }
    Attendi(1);
}

} // namespace nettoria
