/*
 * Compares the indexed lookups CercaRegolaNelTesto and CercaRegolaInCoda with plain walks over a
 * ListaRegole, on random lists and texts. It also checks that the index follows adds, check
 * changes, removals and clear. A lookup reports true only when the first matching entry is
 * checked. It sets Corrente to that entry whether it is checked or not, and leaves Corrente
 * untouched when nothing matches.
 */
#include "filter/header_fields.h"
#include "filter/rule_index.h"
#include "filter/rule_list.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace nettoria;

namespace {

// The lookups written as the plain walk over the list that the index must agree with.
int naiveOccurring(const ListaRegole& list, const QByteArray& text) {
    // Lower-cases the text, and empty text matches nothing. Otherwise the first row whose
    // searchText occurs anywhere in the text wins, checked or not.
    const QByteArray t = AsciiLower(text);
    if (t.isEmpty())
        return -1;
    for (int i = 0; i < list.count(); ++i) {
        if (t.contains(RuleIndex::searchText(list.dicitura(i))))
            return i;
    }
    return -1;
}

int naiveEnding(const ListaRegole& list, const QByteArray& text) {
    // Trims blanks, lower-cases and drops one trailing ";". The first entry that ends the header,
    // with its leading "@" removed, wins.
    QByteArray h = AsciiLower(TrimBlanks(text));
    if (h.endsWith(';'))
        h.chop(1);
    for (int i = 0; i < list.count(); ++i) {
        QByteArray e = RuleIndex::searchText(list.dicitura(i));
        if (e.startsWith('@'))
            e.remove(0, 1);
        if (h.endsWith(e))
            return i;
    }
    return -1;
}

QByteArray randomText(QRandomGenerator& random, int maxLength) {
    // A small alphabet makes overlaps, shared prefixes and suffixes frequent.
    static const char alphabet[] = {'a', 'b', 'A', '.', '@', ' ', '#', ';', '\xc3', '\0'};
    QByteArray text;
    const int length = int(random.bounded(maxLength + 1));
    for (int i = 0; i < length; ++i)
        text.append(alphabet[random.bounded(int(sizeof alphabet))]);
    return text;
}

TEST(RuleIndex, AgreesWithTheWalkOverTheList) {
    // A fixed seed keeps every run, and so any failure, the same.
    QRandomGenerator random(20020815);
    for (int round = 0; round < 300; ++round) {
        ListaRegole list(QStringLiteral("Body"));
        const int entries = int(random.bounded(12));
        for (int i = 0; i < entries; ++i) {
            QByteArray rule = randomText(random, 4);
            // NUL stays possible in the probe texts but never reaches the rules.
            rule.replace('\0', 'b');
            const QString dicitura =
                (random.bounded(3) == 0 ? ListaRegole::kSystemPrefix : QString()) +
                QString::fromUtf8(rule);
            const int row = list.add(dicitura);
            list.setAttiva(row, random.bounded(2) == 1);
        }
        for (int probe = 0; probe < 20; ++probe) {
            const QByteArray text = randomText(random, 12);
            const int occurring = naiveOccurring(list, text);
            // An out-of-range sentinel shows whether the lookup touched Corrente.
            list.setCorrente(-7);
            // An unchecked first match gives false even when a later checked entry would also
            // match.
            EXPECT_EQ(CercaRegolaNelTesto(text, list), occurring >= 0 && list.attiva(occurring));
            EXPECT_EQ(list.Corrente(), occurring >= 0 ? occurring : -7);

            const int ending = naiveEnding(list, text);
            list.setCorrente(-7);
            EXPECT_EQ(CercaRegolaInCoda(text, list), ending >= 0 && list.attiva(ending));
            EXPECT_EQ(list.Corrente(), ending >= 0 ? ending : -7);
        }
        // One failing round is enough; stop before the remaining rounds repeat it.
        if (HasFailure())
            break;
    }
}

TEST(RuleIndex, FollowsChangesToTheList) {
    ListaRegole list(QStringLiteral("Subject"));
    EXPECT_FALSE(CercaRegolaNelTesto("win money", list));
    const int money = list.add(QStringLiteral("money"));
    list.setAttiva(money, true);
    EXPECT_TRUE(CercaRegolaNelTesto("win money", list));
    list.setAttiva(money, false); // the check state is read at the time of the lookup
    EXPECT_FALSE(CercaRegolaNelTesto("win money", list));
    // "#  WIN" matches "win" without regard to case and sorts before "money", so it becomes the
    // first match.
    const int win = list.add(QStringLiteral("#  WIN"));
    list.setAttiva(win, true);
    EXPECT_TRUE(CercaRegolaNelTesto("win money", list));
    EXPECT_EQ(list.Corrente(), win);
    list.remove(win);
    EXPECT_FALSE(CercaRegolaNelTesto("win money", list));
    list.clear();
    // clear leaves no current entry, which reads as -1.
    EXPECT_EQ(list.Corrente(), -1);
    EXPECT_FALSE(CercaRegolaInCoda("", list));
}

} // namespace
