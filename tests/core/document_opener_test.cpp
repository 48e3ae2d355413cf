/*
 * Tests DocumentOpener against a fake UI port: each case builds a fresh Rig, calls ApriDocumento
 * or ApriIndirizzoWeb, then inspects what the fake recorded. The fake's shown list gets "open:"
 * plus the target for each launch and "beep" for a failure. Its boxes list holds the message
 * boxes, and openResult decides what the next launch reports. A failure must leave exactly one
 * Information box captioned by the opener's caption callback, with "beep" as the last shown entry.
 * A refused web address also leaves one ERRORE line in the log file.
 */
#include "core/activity_log.h"
#include "core/document_opener.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nettoria {
namespace {

// Building one Rig per case gives each case its own sandbox folder, fake UI and log file, so
// recorded boxes, shown entries and log lines start empty.
struct Rig {
    test::Sandbox box;
    test::FakeUiPort ui;
    // Its file is set to Nettoria.log in the sandbox; the refusal test reads that file back to
    // find the line the opener logged.
    ActivityLog log;
    // The second argument supplies the caption text; expectFailure checks that the box carries
    // exactly this string.
    DocumentOpener opener{ui, [] { return u"Nettoria 2.3.71c"_s; }};

    Rig() {
        log.setFile(box.path(u"Nettoria.log"_s));
        // Creates the one document that exists, so a case can tell a missing file in an existing
        // folder from a missing folder.
        test::writeFile(box.path(u"manuale/index.htm"_s), "<html></html>");
    }
    // The one box shown, after the beep; nothing opened.
    void expectFailure(const QString& message) {
        // An assertion, so that indexing boxes[0] below only happens when the box is there.
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text, message);
        EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Information);
        EXPECT_EQ(ui.boxes[0].caption, u"Nettoria 2.3.71c"_s);
        // Checked first because last() on an empty list is not valid.
        ASSERT_FALSE(ui.shown.isEmpty());
        EXPECT_EQ(ui.shown.last(), u"beep"_s);
    }
};

TEST(DocumentOpenerTest, ReportsEachFailureInItsOwnWords) {
    struct Case {
        QString document; // relative to the folder for local files
        UiPort::OpenResult result;
        QString message; // "%1" is the document
    };
    // The first three cases fail before any launch even though openResult says Opened: a missing
    // file in manuale gives the file message, while a missing folder gives the path message with
    // or without a file name. The last two reach the launch and report NoApplication and Failed in
    // their own words.
    const QList<Case> cases = {
        {u"/manuale/manca.htm"_s, UiPort::OpenResult::Opened, u"Il file %1 non esiste."_s},
        {u"/nessuna/index.htm"_s, UiPort::OpenResult::Opened, u"Il percorso %1 non esiste."_s},
        {u"/nessuna/"_s, UiPort::OpenResult::Opened, u"Il percorso %1 non esiste."_s},
        {u"/manuale/index.htm"_s, UiPort::OpenResult::NoApplication,
         u"Nessuna applicazione è associata al file %1"_s},
        {u"/manuale/index.htm"_s, UiPort::OpenResult::Failed,
         u"Si è verificato un errore nell'apertura del file %1"_s},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Prefixing the sandbox folder makes every document absolute, and the message is checked
        // against that full path.
        const QString document = rig.box.folder() + c.document;
        rig.ui.openResult = c.result;
        rig.opener.ApriDocumento(document);
        SCOPED_TRACE(document.toStdString());
        rig.expectFailure(c.message.arg(document));
    }
}

// Local files, a folder and two web addresses all open in call order with no box; the upper-case
// HTTP scheme is accepted and passed on unchanged.
TEST(DocumentOpenerTest, OpensLocalFilesAndWebAddresses) {
    Rig rig;
    const QString manual = rig.box.path(u"manuale/index.htm"_s);
    rig.opener.ApriDocumento(manual);
    rig.opener.ApriDocumento(rig.box.folder());
    rig.opener.ApriIndirizzoWeb(u"https://nettoria.example.org/nettoria/"_s);
    rig.opener.ApriIndirizzoWeb(u"HTTP://example.org/forum.htm"_s);
    EXPECT_TRUE(rig.ui.boxes.isEmpty());
    EXPECT_EQ(rig.ui.shown, (QStringList{u"open:"_s + manual, u"open:"_s + rig.box.folder(),
                                         u"open:https://nettoria.example.org/nettoria/"_s,
                                         u"open:HTTP://example.org/forum.htm"_s}));
}

// Web addresses come from the rules file, which a download replaces: only http and https
// are opened, whatever else it holds is refused and logged.
TEST(DocumentOpenerTest, RefusesAnythingButWebAddressesFromOutside) {
    // Other schemes, a bare path, a command line, https with no host, a host containing a blank,
    // and the empty string are all refused.
    const QStringList refused = {
        u"file:///etc/passwd"_s,  u"/usr/bin/xterm"_s,       u"xterm -e sh"_s,
        u"javascript:alert(1)"_s, u"ftp://example.org/"_s,   u"mailto:a@example.org"_s,
        u"https:///senza-host"_s, u"http://exa mple.org/"_s, QString(),
    };
    for (const QString& address : refused) {
        Rig rig;
        rig.opener.ApriIndirizzoWeb(address);
        SCOPED_TRACE(address.toStdString());
        // The address never reaches the UI as an open request.
        EXPECT_FALSE(rig.ui.shown.contains(u"open:"_s + address));
        rig.expectFailure(u"Si è verificato un errore nell'apertura del file "_s + address);
        const QStringList lines = test::logTexts(rig.box.path(u"Nettoria.log"_s));
        // Exactly one log line, starting with ERRORE and ending with the refused address.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(u"ERRORE"_s));
        EXPECT_TRUE(lines[0].endsWith(address));
    }
}

// ApriDocumento takes neither a URL, a relative path nor a command line, and reports each with the
// generic opening error.
TEST(DocumentOpenerTest, RefusesWhatIsNeitherAPathNorAWebAddress) {
    for (const QString& document :
         {u"file:///etc/passwd"_s, u"manuale/index.htm"_s, u"sh -c true"_s}) {
        Rig rig;
        rig.opener.ApriDocumento(document);
        SCOPED_TRACE(document.toStdString());
        rig.expectFailure(u"Si è verificato un errore nell'apertura del file "_s + document);
    }
}

} // namespace
} // namespace nettoria
