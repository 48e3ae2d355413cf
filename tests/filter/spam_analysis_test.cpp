// The analysis of a saved spam message: header fields, the servers in travel order, the
// body lines, the archive and the missed-spam counter, and the four add actions.
#include "core/ini_file.h"
#include "core/options.h"
#include "core/text.h"
#include "filter/learned_filter.h"
#include "filter/rule_editor.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "filter/spam_analysis.h"
#include "learning_fixtures.h"
#include "stats/counters.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;
using namespace nettoria;

namespace {

const QString kTitle = u"Nettoria 2.3.71c"_s;

// Every test starts from a rules file holding the one system Subject rule "Win big", loaded into
// lists, and an options file whose txtAnalizzaTesto of 3 sets how many body lines are read.
// editors and analysis are built in SetUp after these, since they are handed lists, files, options
// and contatori.
class SpamAnalysisTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    FakeUiPort ui;
    Options options;
    TipoContatori contatori;
    RuleLists lists;
    RuleFiles files{sandbox.path(u"rules.ini"_s), sandbox.path(u"user.ini"_s)};
    std::unique_ptr<RuleEditors> editors;
    std::unique_ptr<SpamAnalysis> analysis;

    void SetUp() override {
        // The rules file must exist before loadRuleLists reads it.
        writeFile(files.sFileRegole, "[Subject]\r\nWin big=1\r\n");
        loadRuleLists(lists, files);
        options.setIniFile(sandbox.path(u"nettoria.ini"_s));
        options.setValue(u"txtAnalizzaTesto"_s, u"3"_s);
        editors = std::make_unique<RuleEditors>(lists, files, ui, [] { return kTitle; });
        analysis = std::make_unique<SpamAnalysis>(sandbox.folder(), options, contatori, *editors,
                                                  ui, [] { return kTitle; });
    }
    // A message file outside the program's folder.
    QString message(const QByteArray& text, const QString& name = u"msg.eml"_s) {
        // The file sits beside the sandbox folder, not inside it, and cleanPath returns the path
        // without the "..".
        const QString path = sandbox.path(u"../inbox/"_s + name);
        writeFile(path, text);
        return QDir::cleanPath(path);
    }
    QString user(const QString& section, const QString& key) const {
        // Absent keys read as "<missing>", so a key that was never written is told apart from an
        // empty one.
        return LeggiIni(section, key, u"<missing>"_s, files.sFileUtente);
    }
    QString missed() const {
        // Reads the missed-spam counter as stored in the options file.
        return LeggiIni(u"Contatori"_s, u"Missed"_s, u"<missing>"_s, options.iniFile());
    }
};

TEST_F(SpamAnalysisTest, ReadsTheHeaderFieldsTheServersAndTheBody) {
    // Each case gives a message and the From, To, Subject, host list and body expected from it.
    const struct {
        const char* name;
        QByteArray text;
        QString from, to, subject;
        QStringList hosts;
        QString body;
    } cases[] = {
        {"field names in any case",
         "fRoM: Spam <s@x.it>\r\nTO:  me@y.it \r\nsubject: Buy\r\n\r\n",
         u"Spam <s@x.it>"_s,
         u"me@y.it"_s,
         u"Buy"_s,
         {},
         {}},
        {"folded subject keeps its last line",
         "Subject: first part\r\n second part\r\n\r\n",
         {},
         {},
         u"second part"_s,
         {},
         {}},
        {"folded Received gives its by host from the continuation",
         "Received: from a.example (a [1.2.3.4])\r\n\tby mx.example with SMTP\r\n\r\n",
         {},
         {},
         {},
         {u"a.example"_s, u"mx.example"_s},
         {}},
        {"three Received: the last from host, then the by hosts from last to first",
         "Received: from h1 by b1\r\nReceived: from h2 (x) by b2\r\n"
         "Received: from h3 by b3 with ESMTP\r\n\r\n",
         {},
         {},
         {},
         {u"h3"_s, u"b3"_s, u"b2"_s, u"b1"_s},
         {}},
        {"markers in lower case only; \"@\" and \")\" end a host",
         "Received: FROM up BY down\r\nReceived: by mx)\r\n"
         "Received: (from user@relay.example)\r\n\r\n",
         {},
         {},
         {},
         {u"relay.example"_s, u"mx"_s},
         {}},
        {"a header line without a colon, a \".\" line ending the header",
         "Subject Hello there\r\n.\r\nbody 1\r\n",
         {},
         {},
         u"Hello there"_s,
         {},
         u"body 1\r\n"_s},
        {"three body lines read, empty ones not shown; LF line ends",
         "From: a\n\nline 1\n\nline 2\nline 3\n",
         u"a"_s,
         {},
         {},
         {},
         u"line 1\r\nline 2\r\n"_s},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, numbered from m1.eml.
        analysis->Analizza(message(c.text, u"m"_s + QString::number(++n) + u".eml"));
        EXPECT_EQ(analysis->txtFrom, c.from);
        EXPECT_EQ(analysis->txtTo, c.to);
        EXPECT_EQ(analysis->txtSubject, c.subject);
        EXPECT_EQ(analysis->lstHosts, c.hosts);
        EXPECT_EQ(analysis->txtBody, c.body);
        // Every case, even one where no field is found, counts as read and enables the fields.
        EXPECT_EQ(analysis->lblInfo, u"File acquisito ed interpretato correttamente.");
        EXPECT_TRUE(analysis->fieldsEnabled);
    }
}

TEST_F(SpamAnalysisTest, NoBodyLinesWhenTheFilterExaminesNone) {
    // A limit of 0 reads no body lines at all.
    options.setValue(u"txtAnalizzaTesto"_s, u"0"_s);
    analysis->Analizza(message("From: a\r\n\r\nbody\r\n"));
    EXPECT_EQ(analysis->txtBody, QString());
}

TEST_F(SpamAnalysisTest, AFileWithoutHeaderLinesIsNeitherArchivedNorCounted) {
    // The blank first line ends an empty header, so the From and Subject lines after it are body
    // text.
    const QString path = message("\r\nFrom: a\r\nSubject: b\r\n");
    analysis->Analizza(path);
    // The label and the warning box give the same reason; the box text goes on after a blank line.
    EXPECT_EQ(analysis->lblInfo, u"Il file non contiene linee di intestazione da analizzare.");
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].text.startsWith(
        u"Attenzione: Il file non contiene linee di intestazione da analizzare!\r\n\r\n"_s));
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Warning);
    EXPECT_EQ(analysis->FileArchiviato, QString());
    EXPECT_FALSE(analysis->fieldsEnabled);
    EXPECT_FALSE(analysis->cmdVisualizzaEnabled);
    // The file stays where it was, and the counter is neither raised in memory nor written to the
    // options file.
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(contatori.Missed, 0);
    EXPECT_EQ(missed(), u"<missing>");
}

TEST_F(SpamAnalysisTest, AFileThatCannotBeOpenedKeepsTheFields) {
    analysis->Analizza(message("From: a\r\n\r\n"));
    const QString path = sandbox.path(u"none.eml"_s);
    // A file that was never written cannot be opened.
    analysis->Analizza(path);
    EXPECT_EQ(analysis->lblInfo, u"Errore 53 durante l'apertura del file "_s + path + u"!");
    // The fields keep what the previous analysis found.
    EXPECT_EQ(analysis->txtFrom, u"a");
}

TEST_F(SpamAnalysisTest, TheFileMovesIntoTheArchiveAndCountsAsMissedEachTime) {
    int refreshed = 0;
    QObject::connect(analysis.get(), &SpamAnalysis::statisticsChanged, analysis.get(),
                     [&refreshed] { ++refreshed; });
    const QString archived = sandbox.path(u"Archiviati/msg.eml"_s);
    // An older file with the same name is already in the archive, and the move replaces it.
    writeFile(archived, "an older file of that name");

    const QString path = message("From: a\r\n\r\n");
    // Saved by the mail program, readable by everybody; the archive keeps it private.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    // One analysis moves the file under Archiviati in the program folder, narrows its permissions
    // and raises Missed to 1.
    analysis->Analizza(path);
    EXPECT_EQ(analysis->FileArchiviato, archived);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(readFile(archived), "From: a\r\n\r\n");
    // The group and other read bits are cleared, although the source file had them set.
    EXPECT_EQ(QFile::permissions(archived) & (QFile::ReadGroup | QFile::ReadOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(analysis->cmdVisualizzaEnabled);
    EXPECT_EQ(missed(), u"1");

    // The archived copy itself: neither copied nor deleted, counted again.
    analysis->Analizza(archived);
    EXPECT_EQ(readFile(archived), "From: a\r\n\r\n");
    // Re-analysing the archived file leaves it in place and raises the count to 2 in memory and in
    // the file.
    EXPECT_EQ(contatori.Missed, 2);
    EXPECT_EQ(missed(), u"2");
    // statisticsChanged fired once per analysis.
    EXPECT_EQ(refreshed, 2);

    analysis->cmdVisualizza();
    // cmdVisualizza opens the archived copy through the UI port.
    EXPECT_EQ(ui.shown.constLast(), u"open:"_s + archived);
}

TEST_F(SpamAnalysisTest, AnAnalysedMessageIsLearnedAsSpamOnce) {
    LearnedFilter filter;
    ASSERT_TRUE(filter.open(sandbox.folder()));
    analysis->setLearnedFilter(&filter);
    // A mail-folder separator line precedes the message, and the digest below is taken of the
    // message without it, so that line is not part of what is learned.
    const QByteArray text = "From - Sat Oct  5 10:00:00 2002\n" + learningMessage(true, 7);
    analysis->Analizza(message(text));
    EXPECT_EQ(filter.store().spamMessages(), 1);
    EXPECT_EQ(filter.store().learnedAs(LearnedFilter::digest(learningMessage(true, 7))), 1);
    // Analysed again from the archive: counted as missed again, learned once.
    analysis->Analizza(analysis->FileArchiviato);
    // Counted as missed again, but learned no second time: spamMessages stays 1.
    EXPECT_EQ(contatori.Missed, 2);
    EXPECT_EQ(filter.store().spamMessages(), 1);
    // A file without header lines teaches nothing.
    analysis->Analizza(message("just words\n", u"note.txt"_s));
    // A file without header lines is turned away before anything is learned.
    EXPECT_EQ(filter.store().spamMessages(), 1);
}

TEST_F(SpamAnalysisTest, AddActionsAskRefuseAddAndConfirm) {
    analysis->Analizza(message("From: Spam <s@x.it>\r\nSubject: Win BIG\r\n"
                               "Received: from user@relay.example by mx.example\r\n\r\n"));
    // The from host, with the user part before "@" dropped, comes before the by host.
    ASSERT_EQ(analysis->lstHosts, (QStringList{u"relay.example"_s, u"mx.example"_s}));
    // Forget any box shown so far, so each case below counts only its own.
    ui.boxes.clear();

    const struct {
        const char* name;
        std::function<void()> action;
        QString answer; // empty: the default taken
        QString title;
        QString initial;
        QString section;
        QString key;     // stored with "1"; empty when refused
        QString message; // the one message shown
    } cases[] = {
        {"sender",
         [&] { analysis->cmdAddFrom(); },
         {},
         u"Nuovo mittente indesiderato"_s,
         u"Spam <s@x.it>"_s,
         u"From"_s,
         u"Spam <s@x.it>"_s,
         u"Il mittente Spam <s@x.it> è stato aggiunto all'elenco dei mittenti indesiderati."_s},
        {"sender again",
         [&] { analysis->cmdAddFrom(); },
         {},
         u"Nuovo mittente indesiderato"_s,
         u"Spam <s@x.it>"_s,
         u"From"_s,
         {},
         u"Il mittente 'Spam <s@x.it>' è già presente."_s},
        {"sender with =",
         [&] { analysis->cmdAddFrom(); },
         u"a=b"_s,
         u"Nuovo mittente indesiderato"_s,
         u"Spam <s@x.it>"_s,
         u"From"_s,
         {},
         u"Il campo non può contenere il segno '='!"_s},
        {"subject of a checked system rule",
         [&] { analysis->cmdAddSubject(); },
         {},
         u"Nuovo oggetto indesiderato"_s,
         u"Win BIG"_s,
         u"Subject"_s,
         {},
         u"L'oggetto 'Win BIG' è già presente."_s},
        {"subject", [&] { analysis->cmdAddSubject(); }, u"Cheap"_s, u"Nuovo oggetto indesiderato"_s,
         u"Win BIG"_s, u"Subject"_s, u"Cheap"_s,
         u"L'oggetto Cheap è stato aggiunto all'elenco degli oggetti indesiderati."_s},
        {"host gets its \"@\"",
         [&] { analysis->cmdAddHost(0); },
         {},
         u"Nuovo dominio indesiderato"_s,
         u"relay.example"_s,
         u"Domain"_s,
         u"@relay.example"_s,
         u"Il dominio @relay.example è stato aggiunto all'elenco dei dominii indesiderati."_s},
        {"host typed with \"@\" keeps one", [&] { analysis->cmdAddHost(1); }, u"@mx.example"_s,
         u"Nuovo dominio indesiderato"_s, u"mx.example"_s, u"Domain"_s, u"@mx.example"_s,
         u"Il dominio @mx.example è stato aggiunto all'elenco dei dominii indesiderati."_s},
        {"body with = and no minimum",
         [&] { analysis->cmdAddBody(u"x=1 y"_s); },
         {},
         u"Nuovo testo indesiderato"_s,
         u"x=1 y"_s,
         u"Body"_s,
         u"x{u}1 y"_s,
         u"'x=1 y' è stato aggiunto all'elenco dei testi indesiderati."_s},
    };
    // Traced refusals: the same sender twice, a sender containing "=", and "Win BIG" (already
    // covered by the checked system rule "Win big" without regard to case) each end in an error
    // box and store nothing. Hosts are offered without "@" and stored with exactly one, while body
    // text may hold "=", which is stored as "{u}".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.inputs.clear();
        ui.boxes.clear();
        // The user answers with the default unless the case types something else.
        ui.inputAnswers = {c.answer.isEmpty() ? c.initial : c.answer};
        c.action();
        // Each action opens exactly one input box and then exactly one message box.
        ASSERT_EQ(ui.inputs.size(), 1);
        EXPECT_EQ(ui.inputs[0].caption, c.title);
        EXPECT_EQ(ui.inputs[0].initial, c.initial);
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text, c.message);
        EXPECT_EQ(ui.boxes[0].caption, kTitle);
        // Refusals show the error icon, additions the information icon.
        EXPECT_EQ(ui.boxes[0].icon,
                  c.key.isEmpty() ? UiPort::Icon::Error : UiPort::Icon::Information);
        if (!c.key.isEmpty()) {
            // Every addition lands in the user file with the value 1.
            EXPECT_EQ(user(c.section, c.key), u"1");
        }
    }
    // The refused "a=b" sender left no encoded key behind.
    EXPECT_EQ(user(u"From"_s, u"a{u}b"_s), u"<missing>");
    // The domain list's current entry is the last one added.
    EXPECT_EQ(lists.lstDomain.dicitura(lists.lstDomain.Corrente()), u"@mx.example");

    // A cancelled box adds nothing and shows nothing.
    ui.boxes.clear();
    analysis->cmdAddBody(u"long enough text"_s);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

TEST_F(SpamAnalysisTest, UsageNotesNameThunderbirdAndTheWebAddress) {
    // usageNotes builds the help text around the web address it is given, which closes the text.
    const QString notes = SpamAnalysis::usageNotes(u"https://nettoria.example.org/nettoria/"_s);
    EXPECT_TRUE(notes.contains(u"Ad esempio in Thunderbird seleziona il messaggio, poi dal menu "
                               u"File scegli 'Salva come' → 'File' e salvalo in formato .eml. "_s));
    EXPECT_TRUE(notes.endsWith(u"su 'https://nettoria.example.org/nettoria/' o chiedete nel web "
                               u"forum di supporto."_s));
}

} // namespace
