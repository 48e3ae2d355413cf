// The hub in-process: start-up, listeners and their conflicts, the "Ok" action, the
// monthly statistics and the close path, with a scripted UI.
#include "core/ini_file.h"
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "platform/autostart.h"
#include "platform/socket.h"
#include "pop3/pop3_proxy.h"
#include "smtp/smtp_relay.h"
#include "support/started_hub.h"
#include "support/test_support.h"

#include <QDate>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// The whole start-up: splash, about box and wizard included, and the full log.
class HubTest : public StartedHub {
protected:
    // Emptying these three keys makes the start behave as a first one, so splash, about box and
    // wizard are all shown. Log is set to 2, which the class comment calls the full log.
    void SetUp() override {
        for (const QString& key : {u"Splash"_s, u"About"_s, u"Wizard"_s})
            set(key, QString());
        set(u"Log"_s, u"2"_s);
    }
    // A new hub started with `commandLine`, successful or not.
    std::unique_ptr<Nettoria> startHub(const QString& commandLine = QString()) {
        // The hub is returned even when start() fails, so tests can inspect a hub whose start went
        // wrong.
        auto started = makeHub();
        started->start(commandLine);
        return started;
    }
};

TEST_F(HubTest, FirstStartRunsTheWholeSequence) {
    auto hub = startHub();

    // Once start() has returned, bCaricamento is false.
    EXPECT_FALSE(hub->bCaricamento());
    EXPECT_EQ(hub->title(), u"Nettoria 2.3.71c");
    EXPECT_EQ(ui.shown, (QStringList{u"splash"_s, u"loading"_s, u"about"_s, u"wizard"_s}));
    // Showing the about box stores About as "0". When the UI reports it as not shown, the key
    // stays absent (see HeadlessAboutLeavesTheKey).
    EXPECT_EQ(stored(u"About"_s), u"0");
    // The rule cleaning stamps today's date as yyyyMMdd.
    EXPECT_EQ(stored(u"CleanRules"_s), QDate::currentDate().toString(u"yyyyMMdd"_s));
    EXPECT_TRUE(accepts(pop3Port));
    EXPECT_TRUE(accepts(smtpPort));

    const QStringList expected = {
        u"Inizializzazione programma..."_s,
        u"Aggiornamento elenco RAS..."_s,
        u"Apertura rubrica..."_s,
        u"Attivazione server POP3 ("_s + QString::number(pop3Port) + u")...",
        u"Attivazione server SMTP ("_s + QString::number(smtpPort) + u")...",
        u"Nettoria 2.3.71 beta C: attivato"_s,
    };
    const QStringList texts = logTexts();
    // There must be three lines beyond the expected ones (the total time, CPU and OS), so that
    // indexing n + 2 below stays in bounds.
    ASSERT_GE(texts.size(), expected.size() + 3);
    EXPECT_EQ(texts.mid(0, expected.size()), expected);
    const auto n = expected.size();
    EXPECT_TRUE(texts[n].startsWith(u"Tempo totale attivazione: ") &&
                texts[n].endsWith(u" secondi."));
    EXPECT_TRUE(texts[n + 1].startsWith(u"CPU: "));
    EXPECT_TRUE(texts[n + 2].startsWith(u"OS: "));

    // The listeners do not wait for the address books: they are read meanwhile, on a worker
    // thread, and say what was looked for when there is none.
    EXPECT_TRUE(hub->rubrica().reading());
    // pumpUntil runs the event loop until the predicate holds. Asserting it keeps the log check
    // below from running before the worker thread has written its line.
    ASSERT_TRUE(pumpUntil([&] { return !hub->rubrica().reading(); }));
    // The path in the message comes from XDG_DATA_HOME, so the sandbox's environment decides the
    // exact text.
    EXPECT_TRUE(
        logTexts().contains(u"Rubrica non disponibile: nessun indirizzo nei file vCard di "_s +
                            qEnvironmentVariable("XDG_DATA_HOME") +
                            u"/contacts né nelle rubriche di Thunderbird e di Evolution."));

    // The loading panel's status line follows the configuration steps in order.
    EXPECT_EQ(ui.loadingStatus.first(), u"Lettura opzioni utente...");
    EXPECT_TRUE(ui.loadingStatus.contains(u"Pulizia regole..."_s));
    EXPECT_EQ(ui.loadingStatus.last(), u"Inizializzazione programma...");
}

TEST_F(HubTest, SecondStartShowsOnlyTheSplash) {
    // The first hub is destroyed at once: while a hub is running, another start fails as a second
    // copy (see SecondCopyLogsOneLineAndEnds).
    startHub().reset();
    // Cleared so that only the second start's panels are compared.
    ui.shown.clear();
    set(u"Wizard"_s, u"1"_s);
    set(u"StatoCaricamento"_s, u"0"_s);
    // With Wizard set to "1", StatoCaricamento to "0" and About still holding the "0" stored by
    // the first start, only the splash appears.
    startHub();
    EXPECT_EQ(ui.shown, QStringList{u"splash"_s});
}

TEST_F(HubTest, HeadlessAboutLeavesTheKey) {
    ui.aboutShown = false;
    startHub();
    // "<missing>" is what stored() returns for an absent key.
    EXPECT_EQ(stored(u"About"_s), u"<missing>");
}

TEST_F(HubTest, SecondCopyLogsOneLineAndEnds) {
    auto first = startHub();
    // Waiting for the address books keeps the first hub's late log line from landing after
    // `before` and spoiling the one-line comparison.
    ASSERT_TRUE(pumpUntil([&] { return !first->rubrica().reading(); }));
    const qsizetype before = logTexts().size();
    FakeUiPort otherUi;
    // The second hub shares the sandbox folder but has its own scripted UI, which lets the test
    // prove it shows nothing at all, not even the splash.
    Nettoria second(sandbox.folder(), otherUi, std::make_unique<NoDialupBackend>());
    bool ended = false;
    QObject::connect(&second, &Nettoria::ended, &second, [&] { ended = true; });
    // start() returns false and emits ended.
    EXPECT_FALSE(second.start(QString()));
    EXPECT_TRUE(ended);
    EXPECT_EQ(logTexts().mid(before), QStringList{u"Nettoria e' gia' in esecuzione."_s});
    EXPECT_TRUE(otherUi.shown.isEmpty());
}

TEST_F(HubTest, RemoveSwitchOnlyRemovesTheAutostartEntry) {
    // The ini is removed first, so the checks below show that "-remove" does not create it.
    QFile::remove(ini());
    writeAutoStart(u"/usr/bin/nettoriad"_s);
    ASSERT_TRUE(QFileInfo::exists(AutoStartFile()));
    auto hub = startHub(u"-remove"_s);
    EXPECT_FALSE(QFileInfo::exists(AutoStartFile()));
    EXPECT_FALSE(QFileInfo::exists(ini()));
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(u"Nettoria.log"_s)));
}

TEST_F(HubTest, RemoveSwitchIsExact) {
    // Only the exact lower-case switch with nothing after it removes the entry. These two command
    // lines start the hub normally, which the title shows.
    for (const QString& commandLine : {u"-REMOVE"_s, u"-remove now"_s}) {
        auto hub = startHub(commandLine);
        EXPECT_EQ(hub->title(), u"Nettoria 2.3.71c") << commandLine.toStdString();
    }
}

TEST_F(HubTest, PortConflictMessagesAlternate) {
    // PortHolder occupies the POP3 port, so the hub's listener cannot bind it.
    PortHolder holder(pop3Port);
    ASSERT_TRUE(holder.holding());
    const QString conflitto =
        u"la porta "_s + QString::number(pop3Port) + u" (POP3) risulta già utilizzata!";
    // The boxes alternate through StartErrMsg. Run 0: the key is absent, both boxes show and "1"
    // is stored. Run 1: the key is "1", no box shows and the key is removed. Run 2: the key is
    // absent again, so the boxes show.
    for (int run = 0; run < 3; ++run) {
        ui.boxes.clear();
        auto hub = startHub();
        // A POP3 conflict does not stop the SMTP listener.
        EXPECT_TRUE(accepts(smtpPort));
        if (run == 1) {
            EXPECT_TRUE(ui.boxes.isEmpty());
            EXPECT_EQ(stored(u"StartErrMsg"_s), u"<missing>");
            continue;
        }
        ASSERT_EQ(ui.boxes.size(), 2);
        EXPECT_EQ(ui.boxes[0].text,
                  u"ATTENZIONE! Si è verificato un errore durante l'inizializzazione del "
                  u"programma: "_s +
                      conflitto);
        EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Error);
        EXPECT_EQ(ui.boxes[0].caption, u"Nettoria 2.3.71c");
        EXPECT_EQ(ui.boxes[1].icon, UiPort::Icon::Warning);
        EXPECT_TRUE(ui.boxes[1].text.startsWith(u"E' probabile che su questo sistema"));
        // Two blank-line breaks split the warning into three paragraphs.
        EXPECT_EQ(ui.boxes[1].text.count(u"\r\n\r\n"_s), 2);
        EXPECT_EQ(stored(u"StartErrMsg"_s), u"1");
    }
    const QStringList texts = logTexts();
    EXPECT_TRUE(texts.contains(u"Nettoria 2.3.71 beta C: errori in attivazione"_s));
    const QString prefix =
        u"ERRORE: la porta "_s + QString::number(pop3Port) + u" (POP3) risulta già impegnata! (";
    // The error line is logged on every run, including run 1 where the boxes are skipped, so there
    // are exactly three. The log says "impegnata" where the box says "utilizzata".
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const QString& t) { return t.startsWith(prefix); }),
              3);
}

TEST_F(HubTest, BothPortsTaken) {
    PortHolder pop3(pop3Port);
    PortHolder smtp(smtpPort);
    ASSERT_TRUE(pop3.holding() && smtp.holding());
    startHub();
    ASSERT_EQ(ui.boxes.size(), 2);
    // With both ports taken, one plural message names them together.
    EXPECT_TRUE(ui.boxes[0].text.endsWith(u"le porte "_s + QString::number(pop3Port) +
                                          u" (POP3) e " + QString::number(smtpPort) +
                                          u" (SMTP) risultano già impegnate!"));
}

TEST_F(HubTest, SmtpPortZeroHasNoListenerAndOkReportsIt) {
    set(u"Smtp"_s, u"0"_s);
    auto hub = startHub();
    // A port of 0 means no SMTP listener and no activation line in the log.
    EXPECT_FALSE(logTexts().contains(u"Attivazione server SMTP (0)..."_s));
    EXPECT_EQ(hub->smtp().listener().State(), Socket::sckClosed);

    bool hidden = false;
    QObject::connect(hub.get(), &Nettoria::optionsWindowHidden, hub.get(), [&] { hidden = true; });
    // freePort gives an unused port, so the new POP3 listener can bind it.
    const quint16 newPort = freePort();
    hub->options().setValue(u"txtPop3Server"_s, QString::number(newPort));
    // Changing txtPop3Server raises bPorteModificate, which cmdOk reads to decide whether to
    // restart the listeners.
    EXPECT_TRUE(hub->bPorteModificate());
    // With a port change, cmdOk rebinds, hides the window, clears the flag, shows one Information
    // box and logs both ports, with SMTP logged as "disabilitata".
    hub->cmdOk();
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(hub->bPorteModificate());
    EXPECT_TRUE(accepts(newPort));
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Information);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(u"Il numero della porta dei servizi POP3"));
    const QStringList texts = logTexts();
    EXPECT_EQ(
        texts.mid(texts.size() - 2),
        (QStringList{u"Porta POP3: "_s + QString::number(newPort), u"Porta SMTP: disabilitata"_s}));
}

TEST_F(HubTest, AnEmptyOrZeroPop3PortIsAListenerFailure) {
    for (const QString& port : {u"0"_s, QString()}) {
        SCOPED_TRACE(port.toStdString());
        // A fresh hub for each value; the previous one is destroyed at the end of the iteration.
        auto hub = startHub();
        // Cleared after start so that only the boxes raised by cmdOk are examined.
        ui.boxes.clear();
        hub->options().setValue(u"txtPop3Server"_s, port);
        hub->cmdOk();
        EXPECT_EQ(hub->pop3().listener().State(), Socket::sckClosed);
        // The typed text goes into the message as it stands. With the empty value the line reads
        // "la porta  (POP3)", with two spaces.
        EXPECT_TRUE(logTexts().contains(u"ERRORE: la porta "_s + port +
                                        u" (POP3) risulta già impegnata! (porta non valida)"));
        // The conflict's boxes (every other time), never the success box.
        for (const auto& box : ui.boxes)
            EXPECT_FALSE(box.text.startsWith(u"Il numero della porta")) << box.text.toStdString();
        EXPECT_FALSE(logTexts().contains(u"Porta POP3: "_s + port));
        set(u"Pop3"_s, QString::number(pop3Port));
    }
}

TEST_F(HubTest, OkWithoutPortChangeOnlyHides) {
    auto hub = startHub();
    ui.boxes.clear();
    bool hidden = false;
    QObject::connect(hub.get(), &Nettoria::optionsWindowHidden, hub.get(), [&] { hidden = true; });
    // Without a port change, cmdOk only hides the window.
    hub->cmdOk();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(HubTest, MonthlyStatisticsOncePerMonth) {
    set(u"StatAutoSave"_s, u"1"_s);
    set(u"LastMonth"_s, u"x"_s); // not a number: reads as 0
    set(u"Spam"_s, u"7"_s, u"Contatori"_s);
    // The statistics file is read only after the hub is gone.
    startHub().reset();
    const QString csv = sandbox.path(u"stats.csv"_s);
    const QByteArray first = readFile(csv);
    // Two CRLFs: the header and one month's line.
    EXPECT_EQ(first.count("\r\n"), 2); // header and one line
    // LastMonth now holds the current month's number, so a later start in the same month writes
    // nothing.
    EXPECT_EQ(stored(u"LastMonth"_s), QString::number(QDate::currentDate().month()));
    EXPECT_EQ(stored(u"Spam"_s, u"Contatori"_s), u"7"); // no reset without the option
    startHub().reset();
    // The second start, in the same month, leaves the file byte for byte as it was.
    EXPECT_EQ(readFile(csv), first);
}

TEST_F(HubTest, MonthlyStatisticsWithReset) {
    set(u"StatAutoSave"_s, u"1"_s);
    set(u"StatAutoSaveReset"_s, u"1"_s);
    set(u"Spam"_s, u"7"_s, u"Contatori"_s);
    auto hub = startHub();
    // StatAutoSaveReset zeroes the counter both in memory and in the ini.
    EXPECT_EQ(hub->contatori().Spam, 0);
    EXPECT_EQ(stored(u"Spam"_s, u"Contatori"_s), u"0");
}

TEST_F(HubTest, WebAddresses) {
    auto hub = startHub();
    // Without a rules file, every address is built on kWebSite plus "nettoria/".
    const QString base = Nettoria::kWebSite + u"nettoria/";
    EXPECT_EQ(hub->webAddress(u"Home"_s), base);
    EXPECT_EQ(hub->webAddress(u"Manuale"_s), base + u"manuale/");
    EXPECT_EQ(hub->webAddress(u"Forum"_s), base + u"forum.htm");
    hub.reset();
    // A Manuale entry in rules.ini's [Web] section is returned for both Home and Manuale.
    ScriviIni(u"Web"_s, u"Manuale"_s, u"https://example.org/m/"_s, sandbox.path(u"rules.ini"_s));
    hub = startHub();
    EXPECT_EQ(hub->webAddress(u"Home"_s), u"https://example.org/m/");
    EXPECT_EQ(hub->webAddress(u"Manuale"_s), u"https://example.org/m/");
    EXPECT_EQ(hub->sVersioneRegole(), u"1.0");

    // Present but empty reads as empty: the web commands then report that they cannot open.
    hub.reset();
    // A Manuale key present but empty empties Home and Manuale, while Forum keeps its default.
    writeFile(sandbox.path(u"rules.ini"_s), "[Web]\r\nManuale=\r\n");
    hub = startHub();
    EXPECT_EQ(hub->webAddress(u"Home"_s), QString());
    EXPECT_EQ(hub->webAddress(u"Manuale"_s), QString());
    EXPECT_EQ(hub->webAddress(u"Forum"_s), base + u"forum.htm");
}

TEST_F(HubTest, SwitchingARuleIsStoredButLoadingStoresNothing) {
    const QString rules = sandbox.path(u"rules.ini"_s);
    const QString user = sandbox.path(u"user.ini"_s);
    ScriviIni(u"From"_s, u"offerte@"_s, u"5"_s, rules);
    ScriviIni(u"Friends"_s, u"mamma@example.it"_s, u"1"_s, user);
    auto hub = startHub();
    // Loading the lists leaves rules.ini untouched: the value is still "5".
    EXPECT_EQ(LeggiIni(u"From"_s, u"offerte@"_s, QString(), rules), u"5");

    ListaRegole& from = hub->rules().lstFrom;
    int entry = 0;
    // Entries loaded from rules.ini are shown with kSystemPrefix before the address, so the search
    // adds it.
    while (entry < from.count() && from.dicitura(entry) != ListaRegole::kSystemPrefix + u"offerte@")
        ++entry;
    ASSERT_LT(entry, from.count());
    // setAttiva writes the change back at once: "0" into rules.ini for a system entry, and into
    // user.ini for the user's own entry below.
    from.setAttiva(entry, false);
    EXPECT_EQ(LeggiIni(u"From"_s, u"offerte@"_s, QString(), rules), u"0");

    ListaRegole& friends = hub->rules().lstFriends;
    ASSERT_EQ(friends.count(), 1);
    friends.setAttiva(0, false);
    EXPECT_EQ(LeggiIni(u"Friends"_s, u"mamma@example.it"_s, QString(), user), u"0");
}

TEST_F(HubTest, ClosePath) {
    auto hub = startHub();
    using Mode = Nettoria::UnloadMode;
    using A = UiPort::Answer;

    ui.boxes.clear();
    // TitleBar closing acts as "Ok" and never closes; with no session, Program and SessionEnd
    // close without asking.
    EXPECT_FALSE(hub->QueryUnload(Mode::TitleBar)); // the "Ok" action, never a close
    EXPECT_TRUE(hub->QueryUnload(Mode::Program));   // no session: no question
    EXPECT_TRUE(hub->QueryUnload(Mode::SessionEnd));
    EXPECT_TRUE(ui.boxes.isEmpty());

    // Mode Other always asks, and the scripted UI's default answer No keeps the program open.
    EXPECT_FALSE(hub->QueryUnload(Mode::Other)); // default answer No
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].caption, u"Attenzione!");
    EXPECT_TRUE(ui.boxes[0].text.startsWith(u"Se Nettoria viene chiuso"));

    // A mail being sent is a session too.
    hub->sessionStarted(Nettoria::SessionKind::Smtp);
    ui.boxes.clear();
    // An active session makes even Program mode ask.
    EXPECT_FALSE(hub->QueryUnload(Mode::Program));
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(u"Una sessione è attualmente attiva"));
    hub->sessionEnded(Nettoria::SessionKind::Smtp);

    // During a session "Disattiva" asks twice.
    hub->sessionStarted(Nettoria::SessionKind::Pop3);
    ui.boxes.clear();
    // Answers are consumed in order: Yes to the first box, then No to the session warning, so
    // Disattiva gives up.
    ui.answers = {A::Yes, A::No};
    EXPECT_FALSE(hub->Disattiva());
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_TRUE(ui.boxes[1].text.startsWith(u"Una sessione è attualmente attiva"));

    ui.answers = {A::Yes, A::Yes};
    bool ended = false;
    QObject::connect(hub.get(), &Nettoria::ended, hub.get(), [&] { ended = true; });
    // With both answers Yes, the hub ends, logs the forced closing and closes the POP3 listener.
    EXPECT_TRUE(hub->Disattiva());
    EXPECT_TRUE(ended);
    const QStringList texts = logTexts();
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{u"Chiusura del programma durante una sessione!"_s,
                           u"Programma disattivato"_s}));
    EXPECT_EQ(hub->pop3().listener().State(), Socket::sckClosed);
}

// After "Impara dalla posta di Thunderbird", each start learns what the mail program's spam
// folders got while the program was not running.
TEST_F(HubTest, EachStartLearnsWhatTheSpamFoldersGotMeanwhile) {
    // HOME points into the sandbox. profiles.ini names a relative profile, so the junk folder sits
    // under p.default.
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    writeFile(home + u"/.thunderbird/profiles.ini"_s, "[Profile0]\nIsRelative=1\nPath=p.default\n");
    const QString junk = home + u"/.thunderbird/p.default/Mail/Local Folders/Junk"_s;
    // spam(n) builds one mbox message: the "From " separator line, then a sender and subject that
    // differ for each n.
    const auto spam = [](int n) -> QByteArray {
        return "From - Mon Oct  7 10:00:00 2002\nFrom: a" + QByteArray::number(n) +
               "@spam.example\nSubject: pills " + QByteArray::number(n) + "\n\nbuy now\n\n";
    };
    writeFile(junk, spam(1));
    auto hub = startHub();
    // The learning runs on its own; waiting for it to end and then destroying the hub records the
    // folder as learned.
    hub->learning().cmdImpara();
    ASSERT_TRUE(pumpUntil([&] { return !hub->learning().learning(); }));
    hub.reset();

    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // A second message is appended while no hub runs.
    file.write(spam(2));
    file.close();
    hub = startHub();
    // The next start learns only the appended message (one spam, no legitimate ones), which brings
    // the total to 2.
    ASSERT_TRUE(pumpUntil([&] {
        return logTexts().contains(u"Filtro statistico: Appresi dalla posta nuova di Thunderbird "
                                   u"1 messaggi spam e 0 legittimi."_s);
    }));
    EXPECT_EQ(hub->classifier().learned().store().spamMessages(), 2);
}

} // namespace
