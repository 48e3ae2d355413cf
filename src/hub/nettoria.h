#pragma once

#include "core/activity_log.h"
#include "core/options.h"
#include "core/tray_activity.h"
#include "core/version.h"
#include "filter/classifier.h"
#include "filter/learning_model.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "platform/address_book.h"
#include "stats/counters.h"
#include "stats/statistics_report.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace nettoria {

class UiPort;
class InstanceLock;
class Dialup;
class DialupBackend;
class Pop3Proxy;
class SmtpRelay;

// The hub: owns the options, the rule lists, the counters, the log, the POP3 proxy and the
// SMTP relay (each with its listener and sessions) and the dial-up state; runs start-up,
// the listeners, the reset of every session and the close path, and keeps what the
// windows follow of the sessions. Windows are views of it and follow its signals.
class Nettoria : public QObject {
    Q_OBJECT
public:
    // The maker's web site, and the program's pages on it, where the default web addresses
    // hang off.
    static inline const QString kWebSite = QStringLiteral("https://nettoria.example.org/");
    static inline const QString kWebBase = kWebSite + QStringLiteral("nettoria/");

    // `folder` is the program's folder; `ui` answers for the person.
    Nettoria(const QString& folder, UiPort& ui, std::unique_ptr<DialupBackend> dialup,
             QObject* parent = nullptr);
    ~Nettoria() override;

    // The start-up sequence. `commandLine` is the whole command line after the program
    // name. False when the program ends at once ("-remove", a second copy, or a failure
    // told by startError()).
    bool start(const QString& commandLine);
    // Why start-up failed (the single-copy lock could not be made); empty otherwise.
    QString startError() const { return m_startError; }

    // Why the program is being closed.
    enum class UnloadMode { TitleBar, Program, SessionEnd, Other };
    // "Disattiva Nettoria" / "&Disattiva": asks, then unloads. True when the program ends.
    bool Disattiva();
    // True when a close for `mode` goes ahead (asking the person as the mode requires).
    bool QueryUnload(UnloadMode mode);
    // The unload: logs "Programma disattivato", closes the POP3 listener, emits `ended`.
    void Unload();

    // Opens both listeners (a listener already listening on its port stays as it is, with
    // the connections in its queue); true when neither failed.
    bool AttivaServer();
    // Start-up reads the address books on a worker thread, after the listeners open. A scan
    // that starts while they are still being read (and chkRubrica is checked) waits for them
    // in its own turns, at most this long, and then goes on without them (logged).
    static constexpr int kAddressBookWaitSeconds = 30;
    // After a check the learned filter learns what the mail program sorted meanwhile (its
    // spam folders' new messages, what the user took out of them), this much later.
    static constexpr std::chrono::seconds kLearnAfterCheck{30};
    // The options window's "Ok": reopens the listeners after a port change.
    void cmdOk();
    // Ends every session (the end of a dial-up call) and makes the program ready again.
    void Resetta();

    enum class SessionKind { Pop3, Smtp };
    // A session has begun or ended (its proxy tells once each). The end of each logs
    // "Nettoria pronto"; the end of the last stops the tray's animation.
    void sessionStarted(SessionKind kind);
    void sessionEnded(SessionKind kind);
    int sessions(SessionKind kind) const;
    // A POP3 session runs: the options window and the panel's buttons are disabled meanwhile.
    bool bSessioneAttiva() const { return m_pop3Sessions > 0; }
    // A session deleted spam on the server: the spam sound and the flashing, once for it.
    void spamDeleted();
    // With "Eventi" a session holds the status panel in front while it runs; the panel hides
    // once none holds it.
    void holdStatusPanel();
    void releaseStatusPanel();
    // Explains the login format, after the beep, once no session's work is running.
    void showLoginHelp(const QString& rest);
    // Shows an activity text in the status caption and the tray tip.
    void Esito(const QString& stringa);
    // The figures of the status panel are to be refreshed.
    void AggiornaStatistiche();
    // Zeroes the counters, stores them and refreshes the figures.
    void ResetStatistiche();
    // Brings the status panel to the front on its first tab, or hides it unless a session
    // holds it.
    void MostraStato(bool mostra);
    // Starts or stops the tray's working animation.
    void setWorking(bool working);
    // Spam was deleted in this session; ResetIcon sounds and flashes for it, then clears it.
    // Emits spamReceivedChanged on a change.
    bool SpamRicevuto() const { return m_SpamRicevuto; }
    void setSpamRicevuto(bool received);
    // Start-up is loading the settings: the dial-up monitor waits meanwhile, and the check
    // states that loading gives the rules are not stored back.
    bool bCaricamento() const { return m_bCaricamento; }
    void setCaricamento(bool loading) { m_bCaricamento = loading; }
    // A port option changed since the last "Ok" of the options window.
    bool bPorteModificate() const { return m_bPorteModificate; }
    // When the current dial-up call started.
    QDateTime InizioConnessione() const { return m_InizioConnessione; }
    void setInizioConnessione(const QDateTime& start) { m_InizioConnessione = start; }
    // The scan has ended having deleted `count` messages, each kept among the deleted mail:
    // emits mailDeleted when there were any.
    void deletedMail(int count);
    // Ends any activity indication: the default icon, and the pending spam sound and
    // flashing when SpamRicevuto; then clears SpamRicevuto.
    void ResetIcon();
    // The tray icon's image, animation and flashing (tmrWorking, tmrSpamReceived), driven by
    // the hub alone.
    const TrayActivity& activity() const { return m_activity; }

    QString folder() const { return m_folder; }
    QString sFileIni() const { return m_sFileIni; }
    // "Nettoria", then "Nettoria 2.3.71c" from the middle of start-up on.
    QString title() const { return m_title; }
    QString sVersioneRegole() const { return m_sVersioneRegole; }
    QString webAddress(const QString& field) const; // IndirizziWeb: "Home", "Forum", ...
    // The system rules' version and the sizes of three lists, for the statistics.
    ReportRules reportRules() const;
    // The local manual's first page (shown only when it exists).
    QString manualPage() const { return m_folder + QStringLiteral("/manuale/index.htm"); }

    // The parts the hub's own parts and the windows work with.
    UiPort& ui() { return m_ui; }
    Options& options() { return m_options; }
    ActivityLog& log() { return m_log; }
    RuleLists& rules() { return m_rules; }
    TipoContatori& contatori() { return m_contatori; }
    Classifier& classifier() { return m_classifier; }
    // The learned filter's window model: what it knows, learning from the mail programs.
    LearningModel& learning() { return *m_learning; }
    Dialup& dialup() { return *m_dialup; }
    // Read only outside the hub.
    const RuleFiles& ruleFiles() const { return m_ruleFiles; }
    const AddressBook& rubrica() const { return m_rubrica; }
    const Pop3Proxy& pop3() const { return *m_pop3; }
    const SmtpRelay& smtp() const { return *m_smtp; }

signals:
    // The status panel's caption (set at start-up and by Esito).
    void captionChanged(const QString& caption);
    // The tray icon's tip (set at start-up and by Esito).
    void trayTipChanged(const QString& tip);
    // The tray's working animation runs (tmrWorking).
    void workingChanged(bool working);
    // ResetIcon: the default icon again; the spam flashing starts when `spamRicevuto`
    // (and the tray's flash option says so).
    void resetIcon(bool spamRicevuto);
    // VaiNelTray: the options window goes back to the tray.
    void optionsWindowHidden();
    // A POP3 session runs, or none any more: the options window and the panel's buttons are
    // disabled meanwhile.
    void sessionActiveChanged(bool active);
    // SpamRicevuto changed.
    void spamReceivedChanged(bool received);
    // MostraStato: the status panel comes to the front (on its first tab) or hides.
    void statusPanelShown(bool shown);
    // The counters or the rule lists changed (AggiornaStatistiche).
    void statisticsChanged();
    // A scan deleted `count` messages (deletedMail).
    void mailDeleted(int count);
    // The program has been unloaded and ends.
    void ended();

private:
    void LeggiConfig();
    void setLoadingStatus(const QString& text);
    void saveMonthlyStatistics();
    void openAddressBook();
    // A listener that should listen and does not is tried again.
    void retryListeners();

    QString m_folder;
    QString m_sFileIni;
    QString m_title = QStringLiteral("Nettoria");
    QString m_sChiusura;
    QString m_startError;
    QString m_sVersioneRegole;
    QHash<QString, QString> m_web;
    UiPort& m_ui;
    ActivityLog m_log;
    Options m_options;
    TrayActivity m_activity;
    RuleLists m_rules;
    RuleFiles m_ruleFiles;
    TipoContatori m_contatori;
    Classifier m_classifier;
    std::unique_ptr<LearningModel> m_learning;
    AddressBook m_rubrica;
    int m_lVociRubrica = 0;
    std::unique_ptr<Dialup> m_dialup;
    std::unique_ptr<InstanceLock> m_instance;
    std::unique_ptr<Pop3Proxy> m_pop3;
    std::unique_ptr<SmtpRelay> m_smtp;
    int m_pop3Sessions = 0;
    int m_smtpSessions = 0;
    int m_panelHolders = 0;
    bool m_bCaricamento = false;
    // This copy holds the folder's lock: no other copy runs on it.
    bool m_ownsFolder = false;
    // Start-up has opened the listeners and the program has not been unloaded.
    bool m_listening = false;
    bool m_bPorteModificate = false;
    bool m_SpamRicevuto = false;
    QDateTime m_InizioConnessione;
};

} // namespace nettoria
