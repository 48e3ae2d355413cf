/*
 * Feeds whole mail texts through Classifier::MessaggioSPAM, writing each to a sandbox file, and
 * checks the report lines, the verdict, the per-reason counters and the hit counts stored with
 * each rule. The fixture turns on every built-in check, fills the rule lists, stores each entry in
 * a file chosen by isSystemRule, and captures the log. variant derives each case from one plain
 * message. Later tests add an address book and a learned filter that is consulted after the rules
 * and can overrule a verdict that rests on a heuristic alone.
 */
#include "core/activity_log.h"
#include "core/ini_file.h"
#include "core/italian_locale.h"
#include "core/options.h"
#include "filter/classifier.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "learning_fixtures.h"
#include "platform/address_book.h"
#include "stats/counters.h"
#include "support/test_support.h"

#include <QDir>
#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

namespace {

// A plain message that no test or rule below objects to.
const QByteArray kClean = "Return-Path: <alice@example.org>\r\n"
                          "Received: from mx.example.org (mx.example.org [192.0.2.1])\r\n"
                          "\tby mail.example.net with SMTP\r\n"
                          "From: Alice <alice@example.org>\r\n"
                          "To: bob@example.net\r\n"
                          "Subject: Lunch on Friday\r\n"
                          "\r\n"
                          "Shall we meet at noon?\r\n";

// kClean with the header line that begins with `name` replaced by `line` (or added before
// the empty line), and `body` in place of its body when given.
QByteArray variant(const QByteArray& name, const QByteArray& line, const QByteArray& body = {}) {
    // Splitting at "\n" and appending it again keeps each line's "\r", so the header/body
    // separator is the line "\r\n". The new line takes the place of the first header named `name`,
    // and later headers of that name are dropped; with no such header it goes just before the
    // separator. Folded continuation lines of a replaced header stay and follow the new line.
    QByteArrayList lines = kClean.split('\n');
    QByteArray out;
    bool replaced = false;
    bool inBody = false;
    for (QByteArray l : lines) {
        if (l.isEmpty())
            continue;
        l.append('\n');
        if (!inBody && l == "\r\n") {
            if (!replaced && !line.isEmpty())
                out += line + "\r\n";
            out += l;
            inBody = true;
            // A default body is null and keeps kClean's body; any non-null body replaces
            // everything after the separator.
            if (!body.isNull()) {
                out += body;
                break;
            }
            continue;
        }
        if (!inBody && !name.isEmpty() && l.startsWith(QByteArray(name + ':'))) {
            if (!replaced && !line.isEmpty())
                out += line + "\r\n";
            replaced = true;
            continue;
        }
        out += l;
    }
    return out;
}

class ClassifierTest : public testing::Test {
protected:
    // Every listed check is switched on. Each rule is stored in the file isSystemRule picks, and
    // hits reads from the same file, so counts are found where they were written.
    ClassifierTest() {
        options.setIniFile(sandbox.path(u"nettoria.ini"_s));
        for (const QString& box :
             {u"chkNoFrom"_s, u"chkNoTo"_s, u"chkSubjSpaces"_s, u"chkFrom"_s, u"chkDomain"_s,
              u"chkTLD"_s, u"chkSubj"_s, u"chkVirus"_s, u"chkRegistraAmici"_s, u"chkMaxDest"_s,
              u"chkSelf"_s, u"chkNoSubj"_s, u"chkRubrica"_s})
            options.setValue(box, 1);
        // With at most 10 recipients allowed, ten addresses pass and eleven give the chain-letter
        // reason.
        options.setValue(u"vscMaxDest"_s, 10);
        rule(lists.lstFrom, u"#  badguy"_s);
        rule(lists.lstDomain, u"#  @spamdomain.example"_s);
        rule(lists.lstDomain, u"@helo.example"_s);
        rule(lists.lstTLD, u".kr"_s);
        rule(lists.lstTesto, u"#  viagra"_s);
        rule(lists.lstTesto, u"cheap pills"_s);
        rule(lists.lstSubj, u"#  make money fast"_s);
        rule(lists.lstFriends, u"friend@pals.example"_s);
        log.setLevel(2);
        // Level 2 makes the classifier's lines reach the log; each one is captured in logLines.
        QObject::connect(&log, &ActivityLog::lineWritten, &log,
                         [this](const QString& line) { logLines << line; });
    }

    // A checked entry, stored with the value "1" in its file as the editors would.
    void rule(ListaRegole& list, const QString& dicitura, bool checked = true) {
        // The stored "1" doubles as the rule's hit count: each counted match raises it, so a rule
        // hit four times reads "5".
        list.setAttiva(list.add(dicitura), checked);
        ScriviIni(list.section(), ListaRegole::ruleKey(dicitura), checked ? u"1"_s : u"0"_s,
                  ListaRegole::isSystemRule(dicitura) ? files.sFileRegole : files.sFileUtente);
    }
    QString hits(const ListaRegole& list, const QString& dicitura) {
        return LeggiIni(list.section(), ListaRegole::ruleKey(dicitura), QString(),
                        ListaRegole::isSystemRule(dicitura) ? files.sFileRegole
                                                            : files.sFileUtente);
    }

    struct Result {
        bool spam;
        QStringList reasons;
    };
    // Every call overwrites mail.tmp and checks that a non-empty report ends in CRLF. Reasons are
    // the report split on CRLF, with empty pieces dropped. Only update = true changes counters and
    // stored hits.
    Result judge(const QByteArray& message, bool update = false) {
        const QString path = sandbox.path(u"mail.tmp"_s);
        writeFile(path, message);
        QString report;
        QByteArray from, to, subject;
        const bool spam = classifier.MessaggioSPAM(path, update, report, from, to, subject);
        EXPECT_TRUE(report.isEmpty() || report.endsWith(u"\r\n"_s));
        return {spam, report.split(u"\r\n"_s, Qt::SkipEmptyParts)};
    }

    Sandbox sandbox;
    ActivityLog log;
    QStringList logLines;
    Options options;
    RuleLists lists;
    RuleFiles files{sandbox.path(u"rules.ini"_s), sandbox.path(u"user.ini"_s)};
    TipoContatori counters;
    Classifier classifier{options, lists, files, counters};
};

TEST_F(ClassifierTest, EachReasonHasItsLine) {
    // Holds nine addresses, a1 to a9: adding a10 makes ten, which vscMaxDest 10 allows, and adding
    // a11 makes eleven, a chain letter.
    const QByteArray recipients10 = "To: a1@example.net, a2@example.net, a3@example.net, "
                                    "a4@example.net, a5@example.net, a6@example.net, "
                                    "a7@example.net, a8@example.net, a9@example.net";
    // Matches ignore case (BadGuy, SpamDomain, ALICE), and a hit on the Return-Path adds "(return
    // path)". Empty groups like "name:;" count as valid recipients. A group with a bare word after
    // it, a lone ":;", an empty Cc or a bare word with no "@" does not.
    const struct {
        QByteArray name;
        QByteArray line;
        QByteArray body;
        QStringList reasons;
    } cases[] = {
        {"", "", {}, {}},
        {"Received",
         "Received: from x.example (y.example [192.0.2.9]) by mx.example.kr",
         {},
         {u"Ricevuto tramite TLD .kr indesiderato"_s}},
        {"Received",
         "Received: from relay.spamdomain.example (relay [192.0.2.9])",
         {},
         {u"Ricevuto da dominio '#  @spamdomain.example' indesiderato"_s}},
        {"", "", "Buy VIAGRA now\r\nnothing here\r\n", {u"Testo indesiderato (#  viagra)"_s}},
        {"From", "From: <>", {}, {u"Mittente non specificato o non valido"_s}},
        {"From",
         "From: Bad Guy <BadGuy@example.org>",
         {},
         {u"Mittente '#  badguy' indesiderato"_s}},
        {"Return-Path",
         "Return-Path: <badguy@example.org>",
         {},
         {u"Mittente '#  badguy' indesiderato (return path)"_s}},
        {"From",
         "From: Sales <sales@SpamDomain.example>",
         {},
         {u"Dominio '#  @spamdomain.example' indesiderato"_s}},
        {"Return-Path",
         "Return-Path: <bounce@spamdomain.example>",
         {},
         {u"Dominio '#  @spamdomain.example' indesiderato (return path)"_s}},
        {"From", "From: sales@shop.example.kr", {}, {u"Mittente da TLD .kr indesiderato"_s}},
        {"From", "From: Sales <sales@shop.example.kr>", {}, {}}, // a final ">" never matches
        {"Return-Path",
         "Return-Path: <bounce@shop.example.kr>",
         {},
         {u"Mittente da TLD .kr indesiderato (return path)"_s}},
        {"To", "To: Alice <ALICE@example.org>", {}, {u"Destinatario uguale al mittente"_s}},
        {"To",
         "To: badguy@example.net",
         {},
         {u"Destinatario uguale ad un mittente indesiderato ('#  badguy')"_s}},
        {"To",
         "To: victim@spamdomain.example",
         {},
         {u"Destinatario appartenente al dominio '#  @spamdomain.example' indesiderato"_s}},
        // Empty groups are how mail systems write hidden (Bcc) recipients.
        {"To", "To: undisclosed-recipients:;", {}, {}},
        {"To", "To: undisclosed-recipients: ;", {}, {}},
        {"To", "To: <Undisclosed-Recipient:;>", {}, {}},
        {"To", "To: Undisclosed recipients:;\r\nCc: Friends: ;", {}, {}},
        {"To", "To: undisclosed-recipients", {}, {u"Destinatario non specificato o non valido"_s}},
        {"To", "To: :;", {}, {u"Destinatario non specificato o non valido"_s}},
        {"To",
         "To: undisclosed-recipients:;, nobody",
         {},
         {u"Destinatario non specificato o non valido"_s}},
        {"To", "Cc:", {}, {u"Destinatario non specificato o non valido"_s}},
        // No recipient field at all: hidden (Bcc) recipients, as lists and groups are sent to.
        {"To", "X-Mailer: none", {}, {}},
        {"To", recipients10 + ", a10@example.net", {}, {}},
        {"To",
         recipients10 + ", a10@example.net, a11@example.net",
         {},
         {u"Troppi destinatari (chain letter?)"_s}},
        {"Subject", "Subject:   ", {}, {u"Oggetto non presente"_s}},
        {"Subject",
         "Subject: Hello          there",
         {},
         {u"Oggetto con troppi spazi o caratteri non ammessi"_s}},
        {"Subject",
         "Subject: MAKE   money  fast!",
         {},
         {u"Oggetto '#  make money fast' indesiderato"_s}},
    };
    for (const auto& c : cases) {
        const Result r = judge(variant(c.name, c.line, c.body));
        EXPECT_EQ(r.reasons, c.reasons)
            << c.line.constData() << " gave: " << r.reasons.join(u" | "_s).toStdString();
        // The verdict is spam exactly when at least one reason was reported.
        EXPECT_EQ(r.spam, !c.reasons.isEmpty()) << c.line.constData();
    }
}

// IsWormVirus needs a sender starting with "_" and a subject whose first word after leading spaces
// is "re:" in any case, so "Fw: RE:" and a bare "re" fail.
TEST_F(ClassifierTest, WormSenderAndMissingFields) {
    EXPECT_TRUE(Classifier::IsWormVirus("_x@example.org", "  re: hello"));
    EXPECT_FALSE(Classifier::IsWormVirus("x@example.org", " RE: hello"));
    EXPECT_FALSE(Classifier::IsWormVirus("_x@example.org", " Fw: RE: hello"));
    EXPECT_FALSE(Classifier::IsWormVirus("_x@example.org", " re"));

    QByteArray worm = variant("From", "From: <_worm@example.org>");
    worm.replace("Subject: Lunch on Friday", "Subject: Re: your mail");
    EXPECT_EQ(judge(worm).reasons, QStringList{u"E-mail virus classe 'Badtrans'!"_s});

    // No From field at all; no header part end either.
    const Result r = judge("To: bob@example.net\r\nSubject: hi");
    // One reason for the missing sender; the header is still read though no blank line ends it.
    EXPECT_EQ(r.reasons, QStringList{u"Mittente non specificato o non valido"_s});
}

// One message hits several lists. Reasons come out in step order: Received, body, sender, each
// recipient of To then Cc, and finally the subject.
TEST_F(ClassifierTest, ReasonsFollowTheOrderOfTheSteps) {
    const QByteArray message = "Received: from a (b.spamdomain.example [1.2.3.4])\r\n"
                               "From: badguy@spamdomain.example\r\n"
                               "To: badguy@example.net, alice@spamdomain.example\r\n"
                               "Cc: badguy@spamdomain.example\r\n"
                               "Subject: Make money fast\r\n"
                               "\r\n"
                               "viagra\r\n";
    const Result r = judge(message, true);
    EXPECT_TRUE(r.spam);
    EXPECT_EQ(
        r.reasons,
        (QStringList{u"Ricevuto da dominio '#  @spamdomain.example' indesiderato"_s,
                     u"Testo indesiderato (#  viagra)"_s, u"Mittente '#  badguy' indesiderato"_s,
                     u"Dominio '#  @spamdomain.example' indesiderato"_s,
                     u"Destinatario uguale ad un mittente indesiderato ('#  badguy')"_s,
                     u"Destinatario appartenente al dominio '#  @spamdomain.example' "
                     u"indesiderato"_s,
                     u"Destinatario uguale al mittente"_s,
                     u"Destinatario uguale ad un mittente indesiderato ('#  badguy')"_s,
                     u"Destinatario appartenente al dominio '#  @spamdomain.example' "
                     u"indesiderato"_s,
                     u"Oggetto '#  make money fast' indesiderato"_s}));
    // One count per reason line.
    EXPECT_EQ(counters.Dominio, 4);
    // Dominio's four are the Received, From, To and Cc domain lines; Mittente's three are the
    // From, To and Cc sender lines.
    EXPECT_EQ(counters.Mittente, 3);
    EXPECT_EQ(counters.Testo, 1);
    EXPECT_EQ(counters.DestMitt, 1);
    EXPECT_EQ(counters.Oggetto, 1);
    // Each stored count started at 1, so 5 is 1 plus four domain hits and 4 is 1 plus three sender
    // hits.
    EXPECT_EQ(hits(lists.lstDomain, u"#  @spamdomain.example"_s), u"5"_s);
    EXPECT_EQ(hits(lists.lstFrom, u"#  badguy"_s), u"4"_s);
}

// The first Received line matches, so the .kr line and the third line are never checked (TLD stays
// 0, spamdomain's hits stay 1). On that first line the name after "from" is tested before the
// bracketed host, so @helo.example is reported, although spamdomain comes first in lstDomain.
TEST_F(ClassifierTest, OnlyTheFirstMatchingReceivedLineCountsAndTheHeloNameIsNamed) {
    const QByteArray message = variant(
        "Received", "Received: from mx.helo.example (relay.spamdomain.example [192.0.2.1])\r\n"
                    "Received: from a.b by mx.example.kr\r\n"
                    "Received: from c (relay.spamdomain.example [192.0.2.2])");
    const Result r = judge(message, true);
    EXPECT_EQ(r.reasons, QStringList{u"Ricevuto da dominio '@helo.example' indesiderato"_s});
    EXPECT_EQ(counters.Dominio, 1);
    EXPECT_EQ(counters.TLD, 0);
    EXPECT_EQ(hits(lists.lstDomain, u"@helo.example"_s), u"2"_s);
    EXPECT_EQ(hits(lists.lstDomain, u"#  @spamdomain.example"_s), u"1"_s);
}

// The unchecked "#  cheap" is listed first and matches the subject, so it decides: no spam, and
// Corrente points at it, though the checked "cheap pills now" would also match.
TEST_F(ClassifierTest, TheFirstMatchingEntryDecidesEvenUnchecked) {
    rule(lists.lstSubj, u"#  cheap"_s, false);
    rule(lists.lstSubj, u"cheap pills now"_s);
    const Result r = judge(variant("Subject", "Subject: Cheap pills now"));
    EXPECT_FALSE(r.spam);
    EXPECT_EQ(lists.lstSubj.dicitura(lists.lstSubj.Corrente()), u"#  cheap"_s);
}

// Body lines are matched one by one, one reason per matching line. A line matching two entries
// reports the first in list order, so "viagra and cheap pills" counts for viagra. With update,
// Testo gets 3, viagra's stored hits go from 1 to 3 and cheap pills' from 1 to 2.
TEST_F(ClassifierTest, EveryBodyLineCountsAndNothingWithoutUpdate) {
    const QByteArray message =
        variant("", "", "viagra\r\nplain\r\nCheap Pills today\r\nviagra and cheap pills\r\n");
    const QStringList expected{u"Testo indesiderato (#  viagra)"_s,
                               u"Testo indesiderato (cheap pills)"_s,
                               u"Testo indesiderato (#  viagra)"_s};
    Result r = judge(message, false);
    EXPECT_EQ(r.reasons, expected);
    EXPECT_EQ(counters.Testo, 0);
    EXPECT_EQ(hits(lists.lstTesto, u"#  viagra"_s), u"1"_s);

    r = judge(message, true);
    EXPECT_EQ(r.reasons, expected);
    EXPECT_EQ(counters.Testo, 3);
    EXPECT_EQ(hits(lists.lstTesto, u"#  viagra"_s), u"3"_s);
    EXPECT_EQ(hits(lists.lstTesto, u"cheap pills"_s), u"2"_s); // the first match of a line
}

// A friend's sender ends the judgement with no reason, and the body's viagra is never counted. The
// Received check before it still counts its domain (Dominio 1, hits 1 to 2), and only on the
// update pass. The friend's log line is written on both passes, and not at all with
// chkRegistraAmici off.
TEST_F(ClassifierTest, AFriendsMessageKeepsTheHostCountsButReportsNothing) {
    QByteArray message = variant("From", "From: Pal <friend@pals.example>");
    message.replace("by mail.example.net", "by mx.spamdomain.example");
    message.replace("Shall we", "viagra? Shall we");
    for (const bool update : {false, true}) {
        logLines.clear();
        const Result r = judge(message, update);
        EXPECT_FALSE(r.spam);
        EXPECT_TRUE(r.reasons.isEmpty());
        ASSERT_EQ(logLines.size(), 1); // written with or without the counters
        EXPECT_TRUE(logLines[0].endsWith(u"friend@pals.example amico ( Lunch on Friday)"_s))
            << logLines[0].toStdString();
    }
    EXPECT_EQ(counters.Amici, 1);
    EXPECT_EQ(counters.Dominio, 1);
    EXPECT_EQ(counters.Testo, 0);
    EXPECT_EQ(hits(lists.lstDomain, u"#  @spamdomain.example"_s), u"2"_s);

    options.setValue(u"chkRegistraAmici"_s, 0);
    logLines.clear();
    judge(message);
    EXPECT_TRUE(logLines.isEmpty());
}

// A listed friend whose message also fits the worm test is still reported as the worm; with
// chkVirus off it passes as a friend.
TEST_F(ClassifierTest, TheWormIsNoFriend) {
    rule(lists.lstFriends, u"_pal@pals.example"_s);
    QByteArray message = variant("From", "From: <_pal@pals.example>", "viagra\r\n");
    message.replace("Subject: Lunch on Friday", "Subject:  rE: hello");
    Result r = judge(message);
    EXPECT_TRUE(r.spam);
    // The body was not read: the message looked like a friend's while it could have been.
    EXPECT_EQ(r.reasons, QStringList{u"E-mail virus classe 'Badtrans'!"_s});

    options.setValue(u"chkVirus"_s, 0);
    r = judge(message);
    EXPECT_FALSE(r.spam);
}

// A card written under XDG_DATA_HOME makes its address a friend whatever its case (Carol@ against
// carol@), and the log names the card's display name. With chkRubrica off, the same message's
// viagra body makes it spam.
TEST_F(ClassifierTest, AddressBookEntriesAreFriends) {
    writeFile(qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts/carol.vcf"_s,
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carol Rossi\r\nEMAIL:Carol@Example.com\r\n"
              "END:VCARD\r\n");
    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    classifier.setAddressBook(&book, book.GetCount());
    const QByteArray message = variant("From", "From: <carol@example.com>", "viagra\r\n");
    Result r = judge(message, true);
    EXPECT_FALSE(r.spam);
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].endsWith(u"Carol Rossi in rubrica ( Lunch on Friday)"_s));
    EXPECT_EQ(counters.Amici, 1);

    options.setValue(u"chkRubrica"_s, 0);
    r = judge(message);
    EXPECT_TRUE(r.spam);
}

// A missing path returns false, replaces the stale report with a not-found line and empties the
// three out values. A folder gives the access error instead, and neither counts anything.
TEST_F(ClassifierTest, AMessageThatCannotBeReadIsNeverSpam) {
    QString report = u"stale"_s;
    QByteArray from = "x", to = "x", subject = "x";
    const QString missing = sandbox.path(u"none.tmp"_s);
    EXPECT_FALSE(classifier.MessaggioSPAM(missing, true, report, from, to, subject));
    EXPECT_EQ(report, u"ERRORE: file '"_s + missing + u"' non trovato!\r\n");
    EXPECT_TRUE(from.isEmpty() && to.isEmpty() && subject.isEmpty());

    const QString folder = sandbox.path(u"a folder"_s);
    QDir().mkpath(folder);
    EXPECT_FALSE(classifier.MessaggioSPAM(folder, true, report, from, to, subject));
    EXPECT_EQ(report, u"Errore di accesso al file\r\n"_s);
    EXPECT_EQ(counters.sommaMotivi(), 0);
}

TEST_F(ClassifierTest, HostileInputIsJudgedWithoutHarm) {
    // A subject of megabytes, thousands of Received lines, a To folded over thousands of
    // lines, NUL and high bytes, and no end to the header part.
    QByteArray huge = "Subject: " + QByteArray(2 << 20, 'x');
    // The subject before this line is 2 << 20 = 2,097,152 bytes of "x".
    huge += "\r\nFrom: " + QByteArray(1000, '\0') + "\xff\xfe a@b.example\r\n";
    for (int i = 0; i < 20000; ++i)
        huge += "Received: from a (b [1]) by c\r\n\tby d\r\n";
    huge += "To: a@example.net";
    for (int i = 0; i < 20000; ++i)
        huge += ",\r\n\tb" + QByteArray::number(i) + "@example.net";
    huge += "\r\nCc: " + QByteArray(50000, ',');
    const Result r = judge(huge);
    EXPECT_TRUE(r.reasons.contains(u"Troppi destinatari (chain letter?)"_s));
}

// The learned filter after the rules and the built-in tests: a store that knows 200 of each
// kind.
class LearningClassifierTest : public ClassifierTest {
protected:
    // The learned store opens in the sandbox folder and teach fills it with 200 messages of each
    // kind; the cutoff is given with a decimal comma.
    LearningClassifierTest() {
        EXPECT_TRUE(classifier.learned().open(sandbox.folder()));
        teach(classifier.learned(), 200, 200);
        options.setValue(u"chkLearn"_s, 1);
        options.setValue(u"txtLearnCutoff"_s, u"0,99"_s);
    }
};

// The filter's reason reads "Filtro statistico (score)" and counts in Statistico. It adds nothing
// when a rule already found the message, when the sender is a friend, or with chkLearn off.
// Reasons ending in "(" are compared as prefixes because the score varies.
TEST_F(LearningClassifierTest, JudgesOnlyWhatTheTestsPassAndNeverAFriend) {
    const QByteArray spam = learningMessage(true, 5000);
    QByteArray fromFriend = spam;
    fromFriend.replace("From: Deals Team <offers5000@bestdeals2.example>",
                       "From: Friend <friend@pals.example>");
    QByteArray byRule = spam;
    byRule.replace("Subject: Cheap pills offer 5000", "Subject: make money fast");
    const struct {
        const char* what;
        QByteArray message;
        bool learning;
        QStringList reasons; // a reason ending in "(" is compared as a beginning
    } cases[] = {
        {"spam the tests pass", spam, true, {u"Filtro statistico ("_s}},
        {"legitimate mail", learningMessage(false, 5000), true, {}},
        {"a friend's spam", fromFriend, true, {}},
        {"spam a rule found", byRule, true, {u"Oggetto '#  make money fast' indesiderato"_s}},
        {"with the option off", spam, false, {}},
    };
    for (const auto& c : cases) {
        options.setValue(u"chkLearn"_s, c.learning ? 1 : 0);
        // Counters are reset each case, so Statistico reflects only this judgement.
        counters = TipoContatori();
        const Result r = judge(c.message, true);
        ASSERT_EQ(r.reasons.size(), c.reasons.size()) << c.what;
        for (qsizetype i = 0; i < r.reasons.size(); ++i) {
            if (c.reasons[i].endsWith(u'('))
                EXPECT_TRUE(r.reasons[i].startsWith(c.reasons[i])) << c.what;
            else
                EXPECT_EQ(r.reasons[i], c.reasons[i]) << c.what;
        }
        EXPECT_EQ(counters.Statistico, c.reasons.value(0).startsWith(u"Filtro"_s) ? 1 : 0)
            << c.what;
    }
}

TEST_F(LearningClassifierTest, TheReasonShowsTheScoreCutNotRounded) {
    const Result r = judge(learningMessage(true, 6000));
    ASSERT_EQ(r.reasons.size(), 1);
    const double score = classifier.lastScore();
    // The score is truncated to three decimals in the Italian format: 0.99987 shows as 0,999, not
    // 1,000.
    EXPECT_EQ(r.reasons[0], u"Filtro statistico ("_s +
                                ItalianLocale().toString(std::floor(score * 1000) / 1000, 'f', 3) +
                                u')');
    // Without a locale of the system's the format is the Italian of the texts around it.
    if (QLocale::system().language() == QLocale::C) {
        EXPECT_TRUE(r.reasons[0].contains(u"(0,"_s) || r.reasons[0].contains(u"(1,"_s));
    }
    EXPECT_FALSE(judge(learningMessage(false, 6000)).spam);
    // The legitimate twin of the same message scores below 0.5.
    EXPECT_LT(classifier.lastScore(), 0.5);
}

TEST_F(LearningClassifierTest, AHeaderAloneIsJudgedByWhoSentItAndWhatItIsAbout) {
    // As the scan stores a message when it fetches no body line.
    const auto headerOnly = [](const QByteArray& message) {
        // Keeps the header through the first blank line; the +4 covers the "\r\n\r\n" itself.
        return message.left(message.indexOf("\r\n\r\n") + 4);
    };
    const Result spam = judge(headerOnly(learningMessage(true, 7000)));
    ASSERT_EQ(spam.reasons.size(), 1);
    EXPECT_TRUE(spam.reasons[0].startsWith(u"Filtro statistico ("_s));
    EXPECT_FALSE(judge(headerOnly(learningMessage(false, 7000))).spam);
    EXPECT_LT(classifier.lastScore(), 0.5);
}

// A message whose only reasons are heuristic, here "Destinatario uguale al mittente", is kept when
// the filter scores it below kLegitimateBelow. A kept message reports no reason, adds 1 to Tenuti,
// leaves DestMitt uncounted and writes one "Messaggio tenuto" log line. An unsure or spam score,
// or any rule reason, lets the reasons stand.
TEST_F(LearningClassifierTest, ASecondOpinionKeepsWhatOnlyAHeuristicWouldDelete) {
    // A colleague's message to the colleague's own address (a list's copy, say).
    QByteArray toSelf = learningMessage(false, 8000);
    toSelf.replace("To: me@example.net", "To: colleague0@work.example");
    QByteArray spamToSelf = learningMessage(true, 8000);
    spamToSelf.replace("To: someone@example.net", "To: offers8000@bestdeals6.example");
    QByteArray toSelfByRule = toSelf;
    toSelfByRule.replace("Subject: Meeting notes 8000", "Subject: make money fast");
    // Two spammers' words in a colleague's message: legitimate to the filter, not certainly.
    QByteArray spammyWords = toSelf;
    spammyWords.replace("bring the agenda.", "bring the agenda. casino bonus");
    // Half a colleague's words and half a spammer's: the filter is unsure.
    QByteArray unsure = toSelf;
    unsure.replace("The patch for the kernel build is ready for review.",
                   "Buy discount pills now, limited offer for a winner like you.");
    const struct {
        const char* what;
        QByteArray message;
        QStringList reasons;
        int kept;
    } cases[] = {
        {"legitimate mail only a heuristic objects to", toSelf, {}, 1},
        {"legitimate mail with a spammer's words", spammyWords, {}, 1},
        {"mail the filter is unsure of", unsure, {u"Destinatario uguale al mittente"_s}, 0},
        {"spam a heuristic found", spamToSelf, {u"Destinatario uguale al mittente"_s}, 0},
        {"legitimate mail a rule found too",
         toSelfByRule,
         {u"Destinatario uguale al mittente"_s, u"Oggetto '#  make money fast' indesiderato"_s},
         0},
    };
    for (const auto& c : cases) {
        counters = TipoContatori();
        logLines.clear();
        const Result r = judge(c.message, true);
        EXPECT_EQ(r.reasons, c.reasons) << c.what;
        EXPECT_EQ(counters.Tenuti, c.kept) << c.what;
        // A reason overruled is not counted; one that stands is.
        EXPECT_EQ(counters.DestMitt, c.kept ? 0 : 1) << c.what;
        EXPECT_EQ(logLines.filter(u"Messaggio tenuto: il filtro statistico ("_s).size(), c.kept)
            << c.what;
        // Checked only when the filter produced a score: being kept must coincide with a score
        // under kLegitimateBelow.
        if (classifier.lastScore() >= 0) { // judged: not for a rule's verdict
            EXPECT_EQ(classifier.lastScore() < LearnedFilter::kLegitimateBelow, c.kept == 1)
                << c.what << " " << classifier.lastScore();
        }
    }
    judge(spammyWords);
    // spammyWords was kept, so it scores under kLegitimateBelow, yet above 1 minus the 0.99
    // cutoff. Keeping a message does not need the filter's full certainty.
    EXPECT_GT(classifier.lastScore(), 1.0 - classifier.learned().cutoffFor(0.99));
    counters = TipoContatori();
    logLines.clear();
    judge(toSelf, true);
    ASSERT_EQ(logLines.size(), 1);
    // The log line quotes the overruled reason and then the subject in parentheses.
    EXPECT_TRUE(logLines[0].contains(
        u"lo giudica legittimo contro \"Destinatario uguale al mittente\" (Meeting notes 8000)"_s))
        << logLines[0].toStdString();

    // The filter's own verdict and the worm's mark are no guesses to overrule.
    options.setValue(u"chkLearn"_s, 0);
    // With chkLearn off there is no second opinion and the heuristic stands. With it back on, the
    // worm's mark is not overruled either.
    EXPECT_EQ(judge(toSelf).reasons, QStringList{u"Destinatario uguale al mittente"_s});
    options.setValue(u"chkLearn"_s, 1);
    QByteArray worm = toSelf;
    worm.replace("From: Colleague <colleague0@work.example>", "From: <_colleague0@work.example>");
    worm.replace("To: colleague0@work.example", "To: me@example.net");
    worm.replace("Subject: Meeting notes 8000", "Subject: Re: notes");
    EXPECT_EQ(judge(worm).reasons, QStringList{u"E-mail virus classe 'Badtrans'!"_s});
}

} // namespace
