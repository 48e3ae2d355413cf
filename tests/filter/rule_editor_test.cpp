// The rule list editors: add with its refusals, the search for an entry already present,
// delete of system and user rules, the Cancella button, check boxes and keys, checked
// against the rule files on disk.
#include "core/ini_file.h"
#include "core/text.h"
#include "filter/rule_editor.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// The caption that error boxes must carry; the editors get it through the callback given in SetUp.
const QString kTitle = u"Nettoria 2.3.71c"_s;

// Each test starts from fresh rules.ini and user.ini files in a sandbox, loaded into RuleLists,
// with a FakeUiPort that records each dialog and replays queued answers.
class RuleEditorTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    FakeUiPort ui;
    RuleLists lists;
    // sFileRegole holds the system rules and sFileUtente the user's own; tests read both back to
    // see where a change went.
    RuleFiles files{sandbox.path(u"rules.ini"_s), sandbox.path(u"user.ini"_s)};
    // Created in SetUp, only once the files are written and the lists loaded.
    std::unique_ptr<RuleEditors> editors;

    void SetUp() override {
        // The system file gives From one enabled and one disabled rule and one rule each to
        // Domain, Subject and Body; the user file holds an unchecked From entry "dup" and the
        // Subject, TLD and Friends rules the tests delete or match against.
        writeFile(files.sFileRegole, "[From]\r\nViagra=57\r\nOff=0\r\n"
                                     "[Domain]\r\n@spam.example=1\r\n"
                                     "[Subject]\r\nWin big=1\r\n"
                                     "[Body]\r\nclick here now=1\r\n");
        writeFile(files.sFileUtente, "[From]\r\ndup=0\r\n"
                                     "[Subject]\r\nmine=1\r\n"
                                     "[TLD]\r\n.biz=1\r\n"
                                     "[Friends]\r\nmario@example.it=1\r\n");
        // System rules show with a "#  " prefix in the lists, as the entry texts the tests look up
        // show.
        loadRuleLists(lists, files);
        // As the hub routes the lists' check-box notifications.
        for (ListaRegole* list : {&lists.lstFrom, &lists.lstDomain, &lists.lstTLD, &lists.lstTesto,
                                  &lists.lstSubj, &lists.lstFriends})
            QObject::connect(list, &ListaRegole::itemCheck, list,
                             [this, list](int item) { StoreItemCheck(*list, item, files); });
        // The callback supplies the caption used on error boxes.
        editors = std::make_unique<RuleEditors>(lists, files, ui, [] { return kTitle; });
    }

    // Maps a Kind to its editor; TLD, and any value outside the enum, gets the TLD editor.
    RuleEditor& editor(RuleEditor::Kind kind) {
        switch (kind) {
        case RuleEditor::Kind::From:
            return editors->From;
        case RuleEditor::Kind::Domain:
            return editors->Domain;
        case RuleEditor::Kind::Subj:
            return editors->Subj;
        case RuleEditor::Kind::Testo:
            return editors->Testo;
        case RuleEditor::Kind::Friends:
            return editors->Friends;
        case RuleEditor::Kind::TLD:
            break;
        }
        return editors->TLD;
    }
    // Gives "<missing>" for an absent key, so a deletion can be told apart from a stored value.
    QString user(const QString& section, const QString& key) const {
        return LeggiIni(section, key, u"<missing>"_s, files.sFileUtente);
    }
    QString system(const QString& section, const QString& key) const {
        return LeggiIni(section, key, u"<missing>"_s, files.sFileRegole);
    }
    // First row whose shown text matches exactly, or -1; system rows must be looked up with their
    // "#  " prefix.
    static int indexOf(const ListaRegole& list, const QString& dicitura) {
        for (int i = 0; i < list.count(); ++i) {
            if (list.dicitura(i) == dicitura)
                return i;
        }
        return -1;
    }
};

using K = RuleEditor::Kind;

TEST_F(RuleEditorTest, AddStoresTheRuleCheckedAndCurrentOrRefusesIt) {
    struct Case {
        K kind;
        QString answer;
        QString title;
        QString shown;   // the entry added; empty when refused
        QString key;     // the key in the user file
        QString refusal; // the error message when refused
    };
    const QString equalsRefused = u"Il campo non può contenere il segno '='!"_s;
    // Domain answers get "@" in front when it is missing and TLD answers get ".". An "=" is stored
    // in the key as {u}, so "p=q" is kept as key "p{u}q". Domain and Friends refuse "=", the
    // others accept it; body texts need at least 8 characters, so "1234567" fails and "12345678"
    // passes; ".xyz2" fails because the added dot makes "..xyz2".
    const Case cases[] = {
        {K::From, u"Spam King"_s, u"Nuovo mittente"_s, u"Spam King"_s, u"Spam King"_s, {}},
        {K::Domain, u"esempio.it"_s, u"Nuovo dominio"_s, u"@esempio.it"_s, u"@esempio.it"_s, {}},
        {K::Domain, u"@altro.it"_s, u"Nuovo dominio"_s, u"@altro.it"_s, u"@altro.it"_s, {}},
        {K::Domain, u"a=b.it"_s, u"Nuovo dominio"_s, {}, u"@a{u}b.it"_s, equalsRefused},
        {K::Subj, u"x=y"_s, u"Nuovo oggetto indesiderato"_s, u"x=y"_s, u"x{u}y"_s, {}},
        {K::From, u"p=q"_s, u"Nuovo mittente"_s, u"p=q"_s, u"p{u}q"_s, {}},
        {K::Testo,
         u"1234567"_s,
         u"Nuovo testo indesiderato"_s,
         {},
         u"1234567"_s,
         u"Il testo non può essere così corto, scrivere almeno 8 caratteri!"_s},
        {K::Testo, u"12345678"_s, u"Nuovo testo indesiderato"_s, u"12345678"_s, u"12345678"_s, {}},
        {K::Testo,
         u"a=b c=d e"_s,
         u"Nuovo testo indesiderato"_s,
         u"a=b c=d e"_s,
         u"a{u}b c{u}d e"_s,
         {}},
        {K::Friends, u"x=y@z"_s, u"Nuovo mittente affidabile"_s, {}, u"x{u}y@z"_s, equalsRefused},
        {K::Friends,
         u"anna@x.it"_s,
         u"Nuovo mittente affidabile"_s,
         u"anna@x.it"_s,
         u"anna@x.it"_s,
         {}},
        {K::TLD, u"xyz"_s, u"Nuovo TLD indesiderato"_s, u".xyz"_s, u".xyz"_s, {}},
        {K::TLD,
         u".xyz2"_s,
         u"Nuovo TLD indesiderato"_s,
         {},
         u"..xyz2"_s,
         u"Il campo non può contenere il punto '.'!"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        RuleEditor& e = editor(c.kind);
        // The fake records dialogs across calls, so each case clears them and queues exactly one
        // input answer.
        ui.inputs.clear();
        ui.boxes.clear();
        ui.inputAnswers = {c.answer};
        const int before = e.list().count();
        e.Nuovo();
        ASSERT_EQ(ui.inputs.size(), 1);
        EXPECT_EQ(ui.inputs[0].caption, c.title);
        // Every add dialog opens empty, with the editor's own prompt.
        EXPECT_EQ(ui.inputs[0].initial, QString());
        EXPECT_EQ(ui.inputs[0].prompt, e.prompt());
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(ui.boxes.isEmpty());
            // An accepted entry is written as 1, listed, checked in the list and made current.
            EXPECT_EQ(user(e.list().section(), c.key), u"1");
            const int row = indexOf(e.list(), c.shown);
            ASSERT_GE(row, 0);
            EXPECT_TRUE(e.list().attiva(row));
            EXPECT_EQ(e.list().Corrente(), row);
        } else {
            ASSERT_EQ(ui.boxes.size(), 1);
            EXPECT_EQ(ui.boxes[0].text, c.refusal);
            EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Error);
            EXPECT_EQ(ui.boxes[0].caption, kTitle);
            // A refusal shows one error box and leaves both the list and the user file as they
            // were, checked under the key the entry would have had.
            EXPECT_EQ(e.list().count(), before);
            EXPECT_EQ(user(e.list().section(), c.key), u"<missing>");
        }
    }
}

TEST_F(RuleEditorTest, DomainPromptNamesTheExampleDomain) {
    EXPECT_EQ(editors->Domain.prompt(),
              u"Digitare il dominio da escludere.\r\nOmettere il carattere \"@\" dal dominio (es. "
              u"scrivere \"esempio.it\" e non \"@esempio.it\")"_s);
}

TEST_F(RuleEditorTest, AnEntryAlreadyPresentAndCheckedIsRefused) {
    const struct {
        K kind;
        QString answer;
        QString message;
    } cases[] = {
        // Case, the system prefix and the "@" put in front do not matter.
        {K::From, u"VIAGRA"_s, u"Il mittente 'VIAGRA' è già presente."_s},
        {K::Domain, u"Spam.Example"_s, u"Il dominio '@Spam.Example' è già presente."_s},
        {K::Subj, u"win BIG"_s, u"L'oggetto 'win BIG' è già presente."_s},
        {K::Testo, u"Click Here Now"_s, u"Il testo 'Click Here Now' è già presente."_s},
        {K::Friends, u"mario@example.it"_s, u"Il mittente 'mario@example.it' è già presente."_s},
        {K::TLD, u"BIZ"_s, u"Il TLD 'BIZ' è già presente."_s},
    };
    // Read once before all cases and compared after, so no refusal may write anything.
    const QByteArray userBefore = readFile(files.sFileUtente);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        ui.boxes.clear();
        ui.inputAnswers = {c.answer};
        RuleEditor& e = editor(c.kind);
        const int before = e.list().count();
        e.Nuovo();
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_EQ(ui.boxes[0].text, c.message);
        EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Error);
        EXPECT_EQ(e.list().count(), before);
    }
    EXPECT_EQ(readFile(files.sFileUtente), userBefore);
}

TEST_F(RuleEditorTest, AnUncheckedDuplicateGetsASecondCheckedEntry) {
    ListaRegole& from = lists.lstFrom;
    // The only dup entry is unchecked, so CercaRegola finds no match; the previous test shows case
    // alone would not hide one.
    EXPECT_FALSE(CercaRegola(u"DUP"_s, from));
    EXPECT_EQ(from.dicitura(from.Corrente()), u"dup");

    ui.inputAnswers = {u"dup"_s};
    // Adding it again writes dup=1 over the stored 0 and adds a second, checked entry, leaving the
    // unchecked one listed and selecting the new one.
    editors->From.Nuovo();
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(user(u"From"_s, u"dup"_s), u"1");
    int checked = 0;
    int unchecked = 0;
    for (int i = 0; i < from.count(); ++i) {
        if (from.dicitura(i) == u"dup")
            ++(from.attiva(i) ? checked : unchecked);
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(unchecked, 1);
    EXPECT_TRUE(from.attiva(from.Corrente()));
}

TEST_F(RuleEditorTest, AnEmptyAnswerAddsNothingAndShowsNothing) {
    const QByteArray userBefore = readFile(files.sFileUtente);
    // With no input answer queued the editor gets an empty answer and must neither add nor report
    // anything.
    editors->Testo.Nuovo();
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(readFile(files.sFileUtente), userBefore);
}

TEST_F(RuleEditorTest, CancellaStoresASystemRuleAndDeletesAUserRuleAfterAYes) {
    // A system rule: its state is stored (restarting its count), nothing asked or deleted.
    ListaRegole& from = lists.lstFrom;
    // Clicking selects the row; Cancella's enabled state follows the selection.
    editors->From.Click(indexOf(from, u"#  Viagra"_s));
    EXPECT_FALSE(editors->From.cmdCancellaEnabled());
    editors->From.Cancella();
    EXPECT_TRUE(ui.boxes.isEmpty());
    // The old value is replaced by 1, the rule's checked state, and the entry stays listed.
    EXPECT_EQ(system(u"From"_s, u"Viagra"_s), u"1");
    EXPECT_GE(indexOf(from, u"#  Viagra"_s), 0);

    // The text list enables Cancella on a system rule, and still deletes nothing.
    ListaRegole& testo = lists.lstTesto;
    // Unchecking first makes the stored state 0, which the system file then shows.
    testo.setAttiva(indexOf(testo, u"#  click here now"_s), false);
    editors->Testo.Click(indexOf(testo, u"#  click here now"_s));
    EXPECT_TRUE(editors->Testo.cmdCancellaEnabled());
    editors->Testo.Cancella();
    EXPECT_TRUE(ui.boxes.isEmpty());
    EXPECT_EQ(system(u"Body"_s, u"click here now"_s), u"0");
    // Body held only this one system rule, so a count of 1 shows nothing was removed.
    EXPECT_EQ(testo.count(), 1);

    // A user rule: No keeps it, Yes removes key and entry.
    ListaRegole& subj = lists.lstSubj;
    editors->Subj.Click(indexOf(subj, u"mine"_s));
    // Answers are used in order: the first Cancella gets No, the second Yes.
    ui.answers = {UiPort::Answer::No, UiPort::Answer::Yes};
    editors->Subj.Cancella();
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(ui.boxes[0].text, u"Confermi la cancellazione di 'mine'?");
    EXPECT_EQ(ui.boxes[0].icon, UiPort::Icon::Question);
    EXPECT_EQ(ui.boxes[0].buttons, UiPort::Buttons::YesNo);
    EXPECT_EQ(user(u"Subject"_s, u"mine"_s), u"1");
    editors->Subj.Cancella();
    EXPECT_EQ(user(u"Subject"_s, u"mine"_s), u"<missing>");
    EXPECT_EQ(indexOf(subj, u"mine"_s), -1);
    // After the deletion no row is selected, so Cancella is disabled.
    EXPECT_FALSE(editors->Subj.cmdCancellaEnabled());
}

TEST_F(RuleEditorTest, DeletionQuestionsPerList) {
    ui.inputAnswers = {u"a long body text"_s};
    // The new entry becomes current, so Cancella needs no Click first.
    editors->Testo.Nuovo();
    ui.answers = {UiPort::Answer::Yes, UiPort::Answer::Yes};
    editors->Testo.Cancella();
    editors->TLD.Click(indexOf(lists.lstTLD, u".biz"_s));
    editors->TLD.Cancella();
    // Body texts and TLDs use their own wording in the question; both Yes answers delete the user
    // key.
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_EQ(ui.boxes[0].text, u"Confermi la cancellazione del testo 'a long body text'?");
    EXPECT_EQ(ui.boxes[1].text, u"Confermi la cancellazione del TLD '.biz'?");
    EXPECT_EQ(user(u"Body"_s, u"a long body text"_s), u"<missing>");
    EXPECT_EQ(user(u"TLD"_s, u".biz"_s), u"<missing>");
}

TEST_F(RuleEditorTest, CancellaEnabledPerList) {
    const struct {
        K kind;
        QString entry;
        bool enabled;
    } cases[] = {
        {K::From, u"#  Viagra"_s, false},
        {K::From, u"dup"_s, true},
        {K::Domain, u"#  @spam.example"_s, false},
        {K::Subj, u"#  Win big"_s, false},
        {K::Subj, u"mine"_s, true},
        {K::Testo, u"#  click here now"_s, true},
        {K::Friends, u"mario@example.it"_s, true},
        {K::TLD, u".biz"_s, true},
    };
    // Cancella is off for system rules in From, Domain and Subject but on for the system body rule
    // and for each user rule; Click(-1) clears the selection and always disables it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        RuleEditor& e = editor(c.kind);
        e.Click(indexOf(e.list(), c.entry));
        EXPECT_EQ(e.cmdCancellaEnabled(), c.enabled);
        e.Click(-1);
        EXPECT_FALSE(e.cmdCancellaEnabled());
    }
}

// Friends rules live only in the user file, and each check box toggle writes 0 or 1 there at once
// through the connection made in SetUp.
TEST_F(RuleEditorTest, FriendsCheckBoxWritesItsStateDirectly) {
    ListaRegole& friends = lists.lstFriends;
    const int row = indexOf(friends, u"mario@example.it"_s);
    friends.setAttiva(row, false);
    EXPECT_EQ(user(u"Friends"_s, u"mario@example.it"_s), u"0");
    friends.setAttiva(row, true);
    EXPECT_EQ(user(u"Friends"_s, u"mario@example.it"_s), u"1");
}

TEST_F(RuleEditorTest, InsertAddsAndDeleteRemovesTheCurrentEntry) {
    ui.inputAnswers = {u"nuovo@spam.it"_s};
    // Insert runs the add flow; Delete runs the delete flow on the current entry, which is the one
    // just added.
    editors->From.KeyUp(Qt::Key_Insert);
    EXPECT_EQ(ui.inputs.size(), 1);
    EXPECT_EQ(user(u"From"_s, u"nuovo@spam.it"_s), u"1");

    ui.answers = {UiPort::Answer::Yes};
    editors->From.KeyUp(Qt::Key_Delete);
    EXPECT_EQ(ui.boxes.size(), 1);
    EXPECT_EQ(user(u"From"_s, u"nuovo@spam.it"_s), u"<missing>");

    // Any other key opens no dialog: both recorded counts stay the same.
    editors->From.KeyUp(Qt::Key_A);
    EXPECT_EQ(ui.inputs.size(), 1);
    EXPECT_EQ(ui.boxes.size(), 1);
}

} // namespace

// The relay's quiet addition: a plain address comes into the list checked, but nothing that
// is already a friend (or that the person switched off) comes in twice, nothing that is not
// a plain address comes in at all, and the selection stays put. Nothing is written yet.
TEST_F(RuleEditorTest, AddFriendAddsOnlyNewPlainAddressesAndKeepsTheCurrentEntry) {
    ListaRegole& friends = lists.lstFriends;
    // aggiungi adds entries without a dialog; the domain entry makes any address at studio.example
    // count as a friend's already.
    editor(K::Friends).aggiungi(u"@studio.example"_s);
    editor(K::Friends).aggiungi(u"spento@example.it"_s);
    // Switched off, so spento stays only as an unchecked entry.
    friends.setAttiva(indexOf(friends, u"spento@example.it"_s), false);
    // Every case checks that mario is still current afterwards, even when an address sorting
    // before it moves its row.
    friends.setCorrente(indexOf(friends, u"mario@example.it"_s));
    // Compared at the end: AddFriend only changes the list.
    const QByteArray userFile = readFile(files.sFileUtente);

    struct Case {
        QString address;
        bool added;
    };
    const Case cases[] = {
        {u"Zoe@Example.org"_s, true},
        {u"zoe@example.org"_s, false},     // equal but for case
        {u"MARIO@example.it"_s, false},    // equal but for case
        {u"Spento@example.it"_s, false},   // present and switched off: the choice stands
        {u"anna@studio.example"_s, false}, // the filter already takes it for a friend's
        {u"aldo@example.it"_s, true},      // sorts before the current entry
        {u"o'hara+news@mail-1.example.co.uk"_s, true},
        // Read back from the file, a NUL or a line end would leave "@bigfreemail.example".
        {u"\0@bigfreemail.example"_s, false},
        {u"a\r\n@bigfreemail.example"_s, false},
        {u"a\tb@bigfreemail.example"_s, false},
        {u"a\x7f@bigfreemail.example"_s, false},
        {u"a@it"_s, false}, // one label matches every sender in "it"
        {u"@bigfreemail.example"_s, false},
        {u"a@"_s, false},
        {u"a@.example.org"_s, false},
        {u"a@example..org"_s, false},
        {u"a@example.org."_s, false},
        {u"a@b@example.org"_s, false},
        {u"a=b@example.org"_s, false},
        {u"a{u}b@example.org"_s, false},
        {u"a b@example.org"_s, false},
        {u"\"a\"@example.org"_s, false},
        {u"\u00e0@example.org"_s, false},
        {u"a@ex_ample.org"_s, false},
        {u"a@[192.0.2.1]"_s, false},
        {QString(250, u'a') + u"@example.org", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const int before = friends.count();
        // AddFriend's result must match whether the count grew by exactly one.
        EXPECT_EQ(AddFriend(c.address, friends), c.added);
        EXPECT_EQ(friends.count(), before + (c.added ? 1 : 0));
        if (c.added) {
            // The new entry is listed with the address as given, case kept, and checked.
            EXPECT_TRUE(friends.attiva(indexOf(friends, c.address)));
        }
        // Looked up by text, not by the old row number, since aldo is inserted above mario.
        EXPECT_EQ(friends.Corrente(), indexOf(friends, u"mario@example.it"_s));
    }
    EXPECT_EQ(readFile(files.sFileUtente), userFile);
}

// The batch write stores each new friend as the list holds it when it is written: one the
// person switched off meanwhile as "0", one the person deleted not at all.
TEST_F(RuleEditorTest, StoreFriendsWritesWhatTheListHoldsNow) {
    ListaRegole& friends = lists.lstFriends;
    const QStringList added = {u"uno@example.org"_s, u"due@example.org"_s, u"tre@example.org"_s};
    for (const QString& address : added)
        ASSERT_TRUE(AddFriend(address, friends));
    friends.setAttiva(indexOf(friends, u"due@example.org"_s), false);
    friends.remove(indexOf(friends, u"tre@example.org"_s));

    // tre is named in the addresses passed in but no longer in the list, so it is not written at
    // all.
    StoreFriends(added, friends, files);
    // The check box wrote "due" at once, as it does for every friend.
    EXPECT_EQ(LeggiSezione(files.sFileUtente, u"Friends"_s).split(QChar(0), Qt::SkipEmptyParts),
              (QStringList{u"mario@example.it"_s, u"due@example.org"_s, u"uno@example.org"_s}));
    // uno is stored as checked, due as it was switched off.
    EXPECT_EQ(user(u"Friends"_s, u"uno@example.org"_s), u"1"_s);
    EXPECT_EQ(user(u"Friends"_s, u"due@example.org"_s), u"0"_s);
}
