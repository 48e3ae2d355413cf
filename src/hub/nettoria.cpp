/*
 * Runs the program from start to close. start takes the single-copy lock, reads the settings and
 * rule files, opens the POP3 and SMTP listeners, starts reading the address books in the
 * background, and then clears the loading flag. The proxies report each session's start and end.
 * From the per-kind counts the hub decides the tray animation, the session-active signal and when
 * to retry a listener that is down. Windows learn everything through signals, and questions to the
 * person go through the UI port. Unload closes the POP3 listener, saves the relay's friends, stops
 * the address book and emits ended.
 */
#include "hub/nettoria.h"

#include "core/ini_file.h"
#include "core/ui_port.h"
#include "core/waits.h"
#include "dialup/connection_monitor.h"
#include "dialup/dialup.h"
#include "filter/folder_config.h"
#include "filter/rule_editor.h"
#include "platform/autostart.h"
#include "platform/instance_lock.h"
#include "platform/sys_info.h"
#include "pop3/pop3_proxy.h"
#include "smtp/smtp_relay.h"
#include "stats/statistics_report.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Also the bare tray tip that Esito emits when given an empty text.
const QString kNettoria = u"Nettoria"_s;

// A port number beyond 16 bits would silently become another port, and port 0 one that the
// system picks, which no mail program could find.
template <class Proxy> bool listen(Proxy& proxy, int port, QString* errore) {
    // For example, 70000 would become 4464 as a quint16. Closing the listener here means a proxy
    // that listened on the old port stops serving it when the port becomes invalid.
    if (port <= 0 || port > 65535) {
        proxy.CloseListener();
        *errore = u"porta non valida"_s;
        return false;
    }
    return proxy.Listen(quint16(port), errore);
}

} // namespace

// Members are built in declaration order: m_options, m_rules, m_ruleFiles and m_contatori come
// before m_activity and m_classifier, which take them. The activity's lambdas read the options
// only when they are called, not here.
Nettoria::Nettoria(const QString& folder, UiPort& ui, std::unique_ptr<DialupBackend> dialup,
                   QObject* parent)
    : QObject(parent), m_folder(QDir::cleanPath(folder)), m_ui(ui),
      m_activity(ui, {[this] { return m_options.chkPlaySound(); },
                      [this] { return m_options.chkFlash(); }, [this] { return m_SpamRicevuto; },
                      [this] { setSpamRicevuto(false); }, m_folder}),
      m_classifier(m_options, m_rules, m_ruleFiles, m_contatori),
      m_dialup(std::make_unique<Dialup>(*this, std::move(dialup))) {
    // The proxies are made in the body because they take the whole hub.
    m_pop3 = std::make_unique<Pop3Proxy>(*this);
    m_smtp = std::make_unique<SmtpRelay>(*this);
    m_learning = std::make_unique<LearningModel>(m_classifier.learned(), m_options, m_ui, m_folder,
                                                 [this] { return m_title; });
    // A port change is only recorded here; the listeners reopen on the options window's Ok
    // (cmdOk).
    connect(&m_options, &Options::optionChanged, this, [this](Option option) {
        if (option == Option::txtPop3Server || option == Option::txtSmtpServer)
            m_bPorteModificate = true;
        else if (option == Option::chkUsaRAS)
            m_dialup->AbilitaBottoniRAS();
    });
    // A rule switched on or off is stored at once, in the file the rule comes from; the
    // check states that loading sets are already there.
    for (ListaRegole* list : {&m_rules.lstFrom, &m_rules.lstDomain, &m_rules.lstTLD,
                              &m_rules.lstTesto, &m_rules.lstSubj, &m_rules.lstFriends}) {
        // Check states set while loading are skipped, because they came from the files in the
        // first place.
        connect(list, &ListaRegole::itemCheck, this, [this, list](int item) {
            if (!m_bCaricamento)
                StoreItemCheck(*list, item, m_ruleFiles);
        });
    }
}

Nettoria::~Nettoria() {
    // The components are parented to the hub; release them before the sockets go.
    m_pop3.reset();
    m_smtp.reset();
}

// The loading flag is raised first, so the rule states read below are not written back. The
// dial-up monitor stays off until the options say whether dial-up is used.
bool Nettoria::start(const QString& commandLine) {
    m_bCaricamento = true;
    m_dialup->monitor().setEnabled(false);
    m_dialup->clearActiveEntry();

    // Only a command line that is exactly "-remove" takes this path, and it opens nothing.
    if (commandLine == u"-remove") {
        RimuoviAutoStart();
        return false;
    }

    m_sFileIni = m_folder + u"/nettoria.ini";
    m_options.setIniFile(m_sFileIni);
    m_sChiusura = u"Se Nettoria viene chiuso, non sarà possibile ricevere posta!\r\n\r\n"
                  u"Vuoi veramente chiudere il programma?"_s;

    m_activity.showStartup();
    emit trayTipChanged(u"Inizializzazione "_s + m_title + u"...");

    m_log.setFile(m_folder + u"/Nettoria.log");
    m_log.setMaxSize(500000);

    m_instance = std::make_unique<InstanceLock>(m_folder);
    if (!m_instance->acquire()) {
        if (!m_instance->heldByAnother()) {
            // No other copy runs: this is a failure of the folder, not a second copy.
            m_startError = u"ERRORE: impossibile creare il file di blocco in "_s + m_folder +
                           u" (" + m_instance->errorString() + u')';
            ScriviLog(0, m_startError);
            m_ui.closeLoadingPanel();
            return false;
        }
        // A second copy: m_ownsFolder is still false, so Unload does not read this folder's log
        // level. The event loop is run around Unload so the closed panel and the ended signal are
        // handled before returning.
        ScriviLog(0, u"Nettoria e' gia' in esecuzione."_s);
        m_ui.closeLoadingPanel();
        DoEvents();
        Unload();
        DoEvents();
        return false;
    }

    // From here Unload may read the log level from this folder's settings file.
    m_ownsFolder = true;

    // The splash shows unless the settings file sets Splash to something other than "1".
    if (LeggiIni(kNettoria, u"Splash"_s, u"1"_s, m_sFileIni) == u"1") {
        m_ui.showSplash();
        DoEvents();
    }

    QElapsedTimer avvio;
    avvio.start();

    LeggiConfig();

    setLoadingStatus(u"Inizializzazione programma..."_s);
    ScriviLog(2, u"Inizializzazione programma..."_s);

    // The title is set only after the configuration is read, so messages before this point carry
    // the bare "Nettoria".
    m_title = kNettoria + u' ' + version::text();
    emit captionChanged(m_title + u" Pannello di stato");

    // The key is cleared only when showAbout returns true; otherwise the about box shows again at
    // the next start.
    if (LeggiIni(kNettoria, u"About"_s, u"1"_s, m_sFileIni) == u"1" && m_ui.showAbout())
        ScriviIni(kNettoria, u"About"_s, u"0"_s, m_sFileIni);

    m_ui.closeLoadingPanel();

    // This runs after LeggiConfig, so the counters and rule sizes it saves are the ones just read.
    saveMonthlyStatistics();

    m_dialup->clearActiveEntry();
    m_InizioConnessione = m_dialup->monitor().now();
    ScriviLog(2, u"Aggiornamento elenco RAS..."_s);
    m_dialup->AggiornaRAS(m_sFileIni);
    m_dialup->monitor().tmrRASCheck().setInterval(ConnectionMonitor::kIntervalConnected);
    // The monitor runs only when the options ask for dial-up, with the interval for a live
    // connection.
    m_dialup->monitor().setEnabled(m_options.chkUsaRAS());

    // The book is opened before the listeners so its reading is already under way. Until it
    // arrives, the classifier sees zero entries.
    openAddressBook();
    m_classifier.openLearning(m_folder);

    const bool attivato = AttivaServer();
    // This is set even when a port failed, so retryListeners can try again after each session.
    m_listening = true;
    ScriviLog(0, kNettoria + u' ' + version::number() + u" beta " +
                     QChar::fromLatin1(version::kBuild).toUpper() +
                     (attivato ? u": attivato"_s : u": errori in attivazione"_s));

    // Clears any port change recorded while the options loaded, so the first Ok does not restart
    // the listeners just opened.
    m_bPorteModificate = false;

    // An empty activity text sets the tip to plain "Nettoria".
    Esito(QString());
    m_activity.endStartup();
    emit workingChanged(false);

    // Whole seconds only: for example, 2750 ms is logged as 2.
    ScriviLog(2, u"Tempo totale attivazione: "_s + QString::number(avvio.elapsed() / 1000) +
                     u" secondi.");
    ScriviLog(2, BannerCpu());
    ScriviLog(2, BannerOs());

    // What the mail program sorted while this program was not running.
    QMetaObject::invokeMethod(m_learning.get(), &LearningModel::follow, Qt::QueuedConnection);

    // Only an absent or empty Wizard key opens the wizard.
    if (LeggiIni(kNettoria, u"Wizard"_s, QString(), m_sFileIni).isEmpty())
        m_ui.showWizard(true);

    m_bCaricamento = false;
    return true;
}

void Nettoria::setLoadingStatus(const QString& text) {
    m_ui.setLoadingStatus(text);
}

// Reads the configuration in order: options, TLD seeding, counters, a one-time rule cleaning, the
// rule lists, the rules' version and the web addresses. Each step first posts its line on the
// loading panel.
void Nettoria::LeggiConfig() {
    setLoadingStatus(u"Lettura opzioni utente..."_s);
    LoadFolderConfig(m_folder, m_options, m_ruleFiles, [this](const OptionRow& row) {
        if (row.option == Option::chkShowLoad && m_options.chkShowLoad())
            m_ui.showLoadingPanel();
    });

    // The TLD list is seeded from TLD.ini only when the user's rule file has no TLD section at
    // all.
    if (LeggiSezione(m_ruleFiles.sFileUtente, u"TLD"_s).isEmpty()) {
        setLoadingStatus(u"Acquisizione TLD..."_s);
        SeminaTLD(m_folder + u"/TLD.ini", m_ruleFiles);
    }

    setLoadingStatus(u"Lettura contatori per le statistiche..."_s);
    LeggiContatori(m_contatori, m_sFileIni);

    // The cleaning runs while the key is absent or "0". Writing today's date afterwards keeps it
    // from running again.
    if (LeggiIni(kNettoria, u"CleanRules"_s, u"0"_s, m_sFileIni) == u"0") {
        setLoadingStatus(u"Pulizia regole..."_s);
        for (const auto& section : {u"From"_s, u"Domain"_s, u"Subject"_s, u"Body"_s})
            PulisciRegole(section, m_ruleFiles);
        ScriviIni(kNettoria, u"CleanRules"_s, QDate::currentDate().toString(u"yyyyMMdd"_s),
                  m_sFileIni);
    }

    loadRuleLists(m_rules, m_ruleFiles, [this](const QString& text) { setLoadingStatus(text); });

    setLoadingStatus(u"Lettura altri parametri..."_s);
    m_sVersioneRegole = LeggiIni(u"Regole"_s, u"Versione"_s, u"1.0"_s, m_ruleFiles.sFileRegole);

    const QString base = kWebBase;
    m_web.clear();
    // A "Manuale" present but empty reads as empty, not as the defaults.
    m_web.insert(u"Home"_s, LeggiIni(u"Web"_s, u"Manuale"_s, base, m_ruleFiles.sFileRegole));
    m_web.insert(u"Manuale"_s,
                 LeggiIni(u"Web"_s, u"Manuale"_s, base + u"manuale/", m_ruleFiles.sFileRegole));
    const struct {
        QString field;
        QString fallback;
    } others[] = {{u"Forum"_s, base + u"forum.htm"},
                  {u"DownMan"_s, base + u"d_man.htm"},
                  {u"UpdEXE"_s, base + u"d_upg.htm"},
                  {u"UpdRegole"_s, base + u"d_regole.htm"}};
    // Each remaining address falls back to its page under the base when the rule file lacks the
    // field.
    for (const auto& web : others)
        m_web.insert(web.field,
                     LeggiIni(u"Web"_s, web.field, web.fallback, m_ruleFiles.sFileRegole));

    // The windows refresh their figures once everything is loaded.
    AggiornaStatistiche();
}

// An unknown field gives an empty string.
QString Nettoria::webAddress(const QString& field) const {
    return m_web.value(field);
}

ReportRules Nettoria::reportRules() const {
    return {m_sVersioneRegole, m_rules.lstFrom.count(), m_rules.lstSubj.count(),
            m_rules.lstDomain.count()};
}

// Only the month number is stored. A first run (stored "0") never matches 1 to 12, so it saves.
// With March stored, a start in March skips and a start in April saves.
void Nettoria::saveMonthlyStatistics() {
    if (!m_options.chkSalvaStat())
        return;
    const int mese = QDate::currentDate().month();
    if (LeadingNumber(LeggiIni(kNettoria, u"LastMonth"_s, u"0"_s, m_sFileIni)) == mese)
        return;
    SalvaStatistiche(m_folder + u"/stats", 1, false, m_contatori, reportRules());
    if (m_options.chkSalvaStatReset())
        ResetStatistiche();
    ScriviIni(kNettoria, u"LastMonth"_s, QString::number(mese), m_sFileIni);
}

void Nettoria::openAddressBook() {
    ScriviLog(2, u"Apertura rubrica..."_s);
    // Read on a worker thread, so that the listeners open at once; a scan that starts
    // meanwhile waits for it.
    m_lVociRubrica = 0;
    m_classifier.setAddressBook(&m_rubrica, 0);
    connect(
        &m_rubrica, &AddressBook::opened, this,
        [this](bool opened) {
            // Whatever the book logged about its sources is written first, at each source's own
            // level.
            for (const AddressBook::Source& source : m_rubrica.sources())
                ScriviLog(source.level, source.text);
            if (!opened) {
                m_lVociRubrica = 0;
                ScriviLog(1, u"Rubrica non disponibile: nessun indirizzo nei file vCard di "_s +
                                 AddressBook::vCardFolder() +
                                 u" né nelle rubriche di Thunderbird e di Evolution.");
            } else {
                m_lVociRubrica = m_rubrica.GetCount();
                ScriviLog(2, QString::number(m_lVociRubrica) + u" indirizzi in rubrica.");
            }
            // Hands the classifier the book again, now with its real size (0 when it could not
            // open).
            m_classifier.setAddressBook(&m_rubrica, m_lVociRubrica);
        },
        Qt::SingleShotConnection);
    m_rubrica.OpenInBackground();
}

// POP3 always listens. SMTP listens only with a positive port; otherwise it is closed. Each
// failure is logged, and a summary of the conflict is built for the person.
bool Nettoria::AttivaServer() {
    const QString pop3Port = m_options.txtPop3Server();
    const QString smtpPort = m_options.txtSmtpServer();

    ScriviLog(2, u"Attivazione server POP3 ("_s + pop3Port + u")...");
    QString errore;
    const bool pop3Failed = !listen(*m_pop3, m_options.txtPop3ServerNumber(), &errore);
    if (pop3Failed)
        ScriviLog(0, u"ERRORE: la porta "_s + pop3Port + u" (POP3) risulta già impegnata! (" +
                         errore + u')');

    bool smtpFailed = false;
    if (m_options.txtSmtpServerNumber() <= 0) {
        m_smtp->CloseListener();
    } else {
        ScriviLog(2, u"Attivazione server SMTP ("_s + smtpPort + u")...");
        smtpFailed = !listen(*m_smtp, m_options.txtSmtpServerNumber(), &errore);
        if (smtpFailed)
            ScriviLog(0, u"ERRORE: la porta "_s + smtpPort + u" (SMTP) risulta già impegnata! (" +
                             errore + u')');
    }

    QString conflitto;
    // Wording depends on which failed: both ports together, or just the one.
    if (pop3Failed && smtpFailed)
        conflitto = u"le porte "_s + pop3Port + u" (POP3)" + u" e " + smtpPort + u" (SMTP)" +
                    u" risultano già impegnate!";
    else if (pop3Failed)
        conflitto = u"la porta "_s + pop3Port + u" (POP3)" + u" risulta già utilizzata!";
    else if (smtpFailed)
        conflitto = u"la porta "_s + smtpPort + u" (SMTP)" + u" risulta già utilizzata!";

    if (!conflitto.isEmpty()) {
        // The StartErrMsg key alternates: empty shows both warnings and sets it to "1", and "1"
        // clears it without showing. So consecutive failing starts warn on every other one.
        if (LeggiIni(kNettoria, u"StartErrMsg"_s, QString(), m_sFileIni).isEmpty()) {
            m_ui.messageBox(u"ATTENZIONE! Si è verificato un errore durante l'inizializzazione "
                            u"del programma: "_s +
                                conflitto,
                            UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_title);
            m_ui.messageBox(
                u"E' probabile che su questo sistema sia presente un mail server oppure un "
                u"qualche altro programma attivo sulle porte indicate (ad es. un proxy server, "
                u"un sistema di protezione come antivirus o firewall, o per sistemi Windows NT "
                u"e Windows 2000 è possibile che sia attivo il servizio SMTP)!\r\n\r\n"
                u"Nettoria NON POTRA' FUNZIONARE con questa configurazione, quindi è necessario "
                u"disattivare i servizi POP3 ed SMTP nell'altro software oppure modificare il "
                u"numero delle porte POP3 ed SMTP utilizzate da Nettoria.\r\n\r\n"
                u"Per maggiori informazioni sui conflitti di questo tipo, si consiglia di "
                u"consultare la documentazione presente sul sito web ufficiale di Nettoria: "_s +
                    kWebBase,
                UiPort::Icon::Warning, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_title);
            ScriviIni(kNettoria, u"StartErrMsg"_s, u"1"_s, m_sFileIni);
        } else {
            ScriviIni(kNettoria, u"StartErrMsg"_s, QString(), m_sFileIni);
        }
    }
    // True only when neither listener failed. A disabled SMTP counts as no failure.
    return !pop3Failed && !smtpFailed;
}

// Nothing reopens unless a port option changed. The confirmation and the port lines appear only
// when both listeners open; a failure was already logged and told by AttivaServer.
void Nettoria::cmdOk() {
    if (m_bPorteModificate) {
        m_bPorteModificate = false;
        if (AttivaServer()) {
            m_ui.messageBox(u"Il numero della porta dei servizi POP3 e/o SMTP è stato "
                            u"modificato, i server POP3 ed SMTP sono stati chiusi e riavviati."_s,
                            UiPort::Icon::Information, UiPort::Buttons::Ok, UiPort::Answer::Ok,
                            m_title);
            ScriviLog(1, u"Porta POP3: "_s + m_options.txtPop3Server());
            ScriviLog(1, m_options.txtSmtpServerNumber() > 0
                             ? u"Porta SMTP: "_s + m_options.txtSmtpServer()
                             : u"Porta SMTP: disabilitata"_s);
        }
    }
    emit optionsWindowHidden();
}

void Nettoria::Resetta() {
    // The count is taken before the sessions are ended.
    const bool serving = m_pop3Sessions + m_smtpSessions > 0;
    // Each session's end is told as it happens: "Nettoria pronto" for each.
    m_pop3->endAll();
    m_smtp->endAll();
    AttivaServer();
    // With sessions running, each session's end has already logged readiness and reset the tray.
    // Only an idle hub does it here, once.
    if (serving)
        return;
    ScriviLog(0, u"Nettoria pronto"_s);
    AggiornaStatistiche();
    setWorking(false);
    ResetIcon();
}

void Nettoria::sessionStarted(SessionKind kind) {
    if (kind == SessionKind::Smtp) {
        ++m_smtpSessions;
        return;
    }
    // Only POP3 sessions drive sessionActiveChanged: it fires on the change from none to one.
    if (++m_pop3Sessions == 1)
        emit sessionActiveChanged(true);
}

void Nettoria::sessionEnded(SessionKind kind) {
    if (kind == SessionKind::Smtp) {
        // The count is kept at zero or above, so an extra end report never makes it negative.
        m_smtpSessions = std::max(0, m_smtpSessions - 1);
    } else {
        if (m_pop3Sessions > 0 && --m_pop3Sessions == 0)
            emit sessionActiveChanged(false);
        // Every POP3 end schedules the learned filter to follow the mail program, kLearnAfterCheck
        // later.
        m_learning->followAfter(kLearnAfterCheck);
    }
    ScriviLog(0, u"Nettoria pronto"_s);
    AggiornaStatistiche();
    // The tray calms down only when no session of either kind is left.
    if (m_pop3Sessions + m_smtpSessions == 0) {
        setWorking(false);
        ResetIcon();
    }
    // Its messages, if any, wait for a person: never inside a session's work.
    QMetaObject::invokeMethod(this, &Nettoria::retryListeners, Qt::QueuedConnection);
}

int Nettoria::sessions(SessionKind kind) const {
    return kind == SessionKind::Pop3 ? m_pop3Sessions : m_smtpSessions;
}

void Nettoria::retryListeners() {
    // Before start opens the listeners, or after Unload, no listener is reopened.
    if (!m_listening)
        return;
    const bool pop3Down = m_pop3->listener().State() != Socket::sckListening;
    // SMTP counts as down only when a port is configured for it.
    const bool smtpDown =
        m_options.txtSmtpServerNumber() > 0 && m_smtp->listener().State() != Socket::sckListening;
    if (pop3Down || smtpDown)
        AttivaServer();
}

void Nettoria::spamDeleted() {
    setSpamRicevuto(true);
    ResetIcon();
    // The animation goes on for the other sessions at work, unless the icon flashes.
    if (m_pop3Sessions + m_smtpSessions > 1 && m_activity.state() != TrayActivity::State::Flashing)
        setWorking(true);
}

void Nettoria::holdStatusPanel() {
    ++m_panelHolders;
    emit statusPanelShown(true);
}

void Nettoria::releaseStatusPanel() {
    // A release with no holder left is ignored. The panel hides only when the last holder lets go.
    if (m_panelHolders > 0 && --m_panelHolders == 0)
        emit statusPanelShown(false);
}

void Nettoria::MostraStato(bool mostra) {
    // Showing always goes through; hiding is refused while any session holds the panel.
    if (mostra || m_panelHolders == 0)
        emit statusPanelShown(mostra);
}

void Nettoria::showLoginHelp(const QString& rest) {
    // Queued, so the beep and the box come once the running session's work has returned to the
    // event loop.
    QMetaObject::invokeMethod(
        this,
        [this, rest] {
            m_ui.beep();
            const QString exampleUser = u"mario.rossi"_s;
            const QString exampleServer = u"pop.example.it"_s;
            m_ui.messageBox(
                u"Errore di configurazione: non è stato inserito correttamente il nome "
                u"utente/server ("_s +
                    rest +
                    u")!\r\n\r\nAll'interno del client di posta è necessario inserire come "
                    u"nome utente (o 'Login name') il nome utente reale seguito da '#' e dal nome "
                    u"del server. Ad esempio: '" +
                    exampleUser + u'#' + exampleServer + u"' per indicare l'utente '" +
                    exampleUser + u"' sul server '" + exampleServer + u"'!",
                UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_title);
        },
        Qt::QueuedConnection);
}

void Nettoria::setSpamRicevuto(bool received) {
    // Nothing is emitted when the value does not change.
    if (received == m_SpamRicevuto)
        return;
    m_SpamRicevuto = received;
    emit spamReceivedChanged(received);
}

void Nettoria::setWorking(bool working) {
    m_activity.setWorking(working);
    emit workingChanged(working);
}

void Nettoria::ResetIcon() {
    // The flag is read before the activity's reset, which may clear it through the callback given
    // in the constructor.
    const bool spam = m_SpamRicevuto;
    m_activity.ResetIcon();
    emit resetIcon(spam);
    emit workingChanged(false);
}

void Nettoria::deletedMail(int count) {
    // Zero or fewer deletions emit nothing.
    if (count > 0)
        emit mailDeleted(count);
}

// For example, "Ricezione" gives the tip "Nettoria: Ricezione" and the caption "<title> -
// Ricezione". An empty text gives the tip "Nettoria".
void Nettoria::Esito(const QString& stringa) {
    emit captionChanged(m_title + u" - " + stringa);
    emit trayTipChanged(stringa.isEmpty() ? kNettoria : kNettoria + u": " + stringa);
}

void Nettoria::AggiornaStatistiche() {
    emit statisticsChanged();
}

void Nettoria::ResetStatistiche() {
    // The zeroed counters are written to the settings file at once, so they survive a restart.
    resetCounters(m_contatori);
    ScriviContatori(m_contatori, m_sFileIni);
    AggiornaStatistiche();
}

bool Nettoria::Disattiva() {
    const auto answer = m_ui.messageBox(m_sChiusura, UiPort::Icon::Question, UiPort::Buttons::YesNo,
                                        UiPort::Answer::No, u"Attenzione!"_s);
    // The first question confirms the close. QueryUnload asks again only when sessions are
    // running.
    if (answer != UiPort::Answer::Yes || !QueryUnload(UnloadMode::Program))
        return false;
    Unload();
    return true;
}

bool Nettoria::QueryUnload(UnloadMode mode) {
    switch (mode) {
    // Closing from the title bar acts as Ok and hides the window; it never ends the program.
    case UnloadMode::TitleBar:
        cmdOk();
        return false;
    case UnloadMode::Program:
        if (m_pop3Sessions + m_smtpSessions == 0)
            return true;
        if (m_ui.messageBox(u"Una sessione è attualmente attiva: interrompere le operazioni in "
                            u"corso?"_s,
                            UiPort::Icon::Question, UiPort::Buttons::YesNo, UiPort::Answer::No,
                            u"Attenzione!"_s) != UiPort::Answer::Yes)
            return false;
        ScriviLog(0, u"Chiusura del programma durante una sessione!"_s);
        return true;
    case UnloadMode::SessionEnd:
        return true;
    case UnloadMode::Other:
        return m_ui.messageBox(m_sChiusura, UiPort::Icon::Question, UiPort::Buttons::YesNo,
                               UiPort::Answer::No, u"Attenzione!"_s) == UiPort::Answer::Yes;
    }
    // Reached only for a value outside the enum.
    return false;
}

void Nettoria::Unload() {
    // Closed while start-up holds at the splash, before the options are read: the line
    // still follows the log level the person chose (a second copy has none to follow).
    if (m_options.cmbLogLevel() < 0 && m_ownsFolder)
        m_log.setLevel(int(std::clamp<qint64>(
            LeadingNumber(LeggiIni(kNettoria, u"Log"_s, u"1"_s, m_sFileIni)), 0, 2)));
    ScriviLog(1, u"Programma disattivato"_s);
    // Clearing this keeps retryListeners from reopening a listener after the unload.
    m_listening = false;
    m_pop3->CloseListener();
    m_smtp->saveFriends();
    m_rubrica.stop();
    emit ended();
}

} // namespace nettoria
