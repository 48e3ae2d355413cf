/*
 * Checks AddressBook against vCard files written under the contacts folder of XDG_DATA_HOME. The
 * cards are of versions 2.1, 3.0 and 4.0, with their encodings, folding and escapes. Each is
 * checked by the count of distinct addresses and by the name that SelectByEmail followed by
 * GetValue("name") gives each address. Other tests cover an Open that finds nothing, reading on a
 * worker thread with the opened signal and stop(), and the limits on property size and on
 * addresses, reported through sources(). Each test makes its Sandbox before it calls contacts(),
 * which reads the environment at call time.
 */
#include "core/text.h"
#include "platform/address_book.h"
#include "platform/user_files.h"
#include "support/test_support.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// Read on every call, so the path follows the environment as it stands at that moment; an unset
// variable gives "/contacts".
QString contacts() {
    return qEnvironmentVariable("XDG_DATA_HOME") + u"/contacts";
}

// Two version 3.0 cards in one file: parameters, groups, N without FN, a shared address.
const QByteArray kFamily = "BEGIN:VCARD\r\n"
                           "VERSION:3.0\r\n"
                           "FN:Mario Rossi\r\n"
                           "N:Rossi;Mario;;;\r\n"
                           "EMAIL;TYPE=INTERNET,PREF:Mario.Rossi@Example.IT\r\n"
                           "item1.EMAIL;type=INTERNET:mario@casa.it\r\n"
                           "END:VCARD\r\n"
                           "BEGIN:VCARD\r\n"
                           "VERSION:3.0\r\n"
                           "N:Bianchi;Anna;;Dott.;\r\n"
                           "EMAIL:anna@example.org\r\n"
                           "EMAIL:mario@casa.it\r\n"
                           "END:VCARD\r\n";

// Version 2.1: quoted-printable Latin-1 with a soft line break, bare parameters.
const QByteArray kOld = "BEGIN:VCARD\r\n"
                        "VERSION:2.1\r\n"
                        "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Verdi;Nicol=F2\r\n"
                        "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Nicol=F2 Verdi =\r\n"
                        "della Rovere\r\n"
                        "EMAIL;INTERNET:nicolo@verdi.it\r\n"
                        "END:VCARD\r\n"
                        "BEGIN:VCARD\r\n"
                        "VERSION:2.1\r\n"
                        "FN;QUOTED-PRINTABLE:Ugo =3D Neri\r\n"
                        "EMAIL;PREF;INTERNET:ugo@neri.it\r\n"
                        "END:VCARD\r\n"
                        "BEGIN:VCARD\r\n"
                        "VERSION:2.1\r\n"
                        "FN;CHARSET=windows-1252;ENCODING=QUOTED-PRINTABLE:Bar =80uro\r\n"
                        "EMAIL:bar@euro.it\r\n"
                        "END:VCARD\r\n";

// Version 4.0 with LF line ends: folded lines, escapes, UTF-8, base64, no name at all, a
// card without an address.
const QByteArray kNew = "BEGIN:VCARD\n"
                        "VERSION:4.0\n"
                        "FN:Studio Neri\\, Asso\n"
                        " ciati\n"
                        "EMAIL;TYPE=work:contatti@studio-\n"
                        "\tneri.example.com\n"
                        "END:VCARD\n"
                        "BEGIN:VCARD\n"
                        "VERSION:4.0\n"
                        "FN:Zoë Café\n"
                        "EMAIL;PREF=1;TYPE=\"home,x:y\":zoe@example.net\n"
                        "END:VCARD\n"
                        "BEGIN:VCARD\n"
                        "VERSION:3.0\n"
                        "FN;ENCODING=b:THVjYSBHaWFsbGk=\n"
                        "EMAIL:luca@gialli.it\n"
                        "END:VCARD\n"
                        "BEGIN:VCARD\n"
                        "VERSION:4.0\n"
                        "EMAIL:nessuno@example.com\n"
                        "END:VCARD\n"
                        "BEGIN:VCARD\n"
                        "VERSION:4.0\n"
                        "FN:Senza Indirizzo\n"
                        "TEL:+39 02 000000\n"
                        "END:VCARD\n";

} // namespace

TEST(AddressBookTest, ReadsEveryCardOfEveryFileAndFindsAddressesWithoutRegardToCase) {
    Sandbox box;
    writeFile(contacts() + u"/famiglia.vcf", kFamily);
    // A subfolder and an upper-case extension are still read; the .txt file below is not, as the
    // failed lookup of its address at the end of the test shows.
    writeFile(contacts() + u"/vecchia/rubrica.VCF", kOld);
    writeFile(contacts() + u"/nuova.vcf", kNew);
    writeFile(contacts() + u"/appunti.txt", "BEGIN:VCARD\r\nEMAIL:non@letto.it\r\nEND:VCARD\r\n");

    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    EXPECT_EQ(book.GetCount(), 10);

    // Each address with the name it should resolve to. Without FN the name is built from N with
    // its prefix, and the base64 FN is expected to give the name shown. A card with no name at all
    // gives the address itself.
    const struct {
        QString address;
        QString name;
    } cases[] = {
        {u"mario.rossi@example.it"_s, u"Mario Rossi"_s},
        {u"MARIO.ROSSI@EXAMPLE.IT"_s, u"Mario Rossi"_s},
        {u"anna@example.org"_s, u"Dott. Anna Bianchi"_s},
        {u"nicolo@verdi.it"_s, u"Nicolò Verdi della Rovere"_s},
        {u"ugo@neri.it"_s, u"Ugo = Neri"_s},
        {u"bar@euro.it"_s, u"Bar €uro"_s},
        {u"contatti@studio-neri.example.com"_s, u"Studio Neri, Associati"_s},
        {u"zoe@example.net"_s, u"Zoë Café"_s},
        {u"luca@gialli.it"_s, u"Luca Gialli"_s},
        {u"nessuno@example.com"_s, u"nessuno@example.com"_s},
    };
    for (const auto& c : cases) {
        // A nonzero result means a card was selected, and GetValue reads from that selection; the
        // upper-case input finds the card stored in mixed case.
        EXPECT_NE(book.SelectByEmail(c.address), 0) << c.address.toStdString();
        EXPECT_EQ(book.GetValue(u"name"_s), c.name) << c.address.toStdString();
    }
    // The first card that holds an address keeps it.
    ASSERT_NE(book.SelectByEmail(u"mario@casa.it"_s), 0);
    EXPECT_EQ(book.GetValue(u"name"_s), u"Mario Rossi"_s);

    EXPECT_EQ(book.SelectByEmail(u"non@letto.it"_s), 0);
    // A failed lookup leaves no card selected, so the name comes back empty instead of the
    // previous one.
    EXPECT_EQ(book.GetValue(u"name"_s), QString());
}

TEST(AddressBookTest, OpenFailsWithoutAnAddressBook) {
    Sandbox box;
    AddressBook book;
    // An empty path means the default folders; with no contacts folder Open is false and the book
    // is left empty.
    EXPECT_FALSE(book.Open(QString())); // no contacts folder at all
    EXPECT_EQ(book.GetCount(), 0);
    EXPECT_EQ(book.SelectByEmail(u"mario@casa.it"_s), 0);

    writeFile(contacts() + u"/vuota.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Solo Nome\r\nEND:VCARD\r\n");
    // Open counts as found only when at least one address was read.
    EXPECT_FALSE(book.Open(QString())); // cards, but no address

    writeFile(box.path(u"altra.vcf"_s), kFamily);
    // A named file is read on its own and gives kFamily's three addresses, while the contacts
    // folder still holds only the card without one.
    EXPECT_TRUE(book.Open(box.path(u"altra.vcf"_s))); // a named file
    EXPECT_EQ(book.GetCount(), 3);
}

// Read on a worker thread: the book answers as before until the result is in place, then
// tells; a reading stopped before its end changes nothing.
TEST(AddressBookTest, ReadsInTheBackground) {
    Sandbox box;
    writeFile(contacts() + u"/famiglia.vcf", kFamily);
    AddressBook book;
    QList<bool> opened;
    // The book itself is the context object, so the slot runs on the book's thread and each
    // emission appends its found flag.
    QObject::connect(&book, &AddressBook::opened, &book, [&](bool found) { opened << found; });

    book.OpenInBackground();
    // Right after the start, the old, empty contents still answer.
    EXPECT_TRUE(book.reading());
    EXPECT_EQ(book.GetCount(), 0);
    // pumpUntil runs the event loop until the reading ends, which lets the result and the signal
    // arrive.
    ASSERT_TRUE(pumpUntil([&] { return !book.reading(); }));
    EXPECT_EQ(opened, QList<bool>{true});
    EXPECT_EQ(book.GetCount(), 3);

    writeFile(contacts() + u"/nuova.vcf", kNew);
    // Had this reading finished, kNew's four addresses would raise the count from 3 to 7.
    book.OpenInBackground();
    book.stop();
    EXPECT_FALSE(book.reading());
    // The predicate never holds, so this only runs events for 200 ms, which gives a late result or
    // signal time to show up.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(book.GetCount(), 3);
}

// A photo of megabytes is no reason to skip its card; cards past the limit of addresses
// skip their source, named in the log.
TEST(AddressBookTest, LargePropertiesAndTooManyAddresses) {
    Sandbox box;
    QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    // Each pass adds 74 base64 characters, then a line break and a space, which folds the next
    // line into the same property. The 40000 passes build a single PHOTO value of about 3 MB.
    for (int i = 0; i < 40000; ++i)
        photo += QByteArray(74, 'A') + "\r\n ";
    writeFile(contacts() + u"/foto.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Con Foto\r\n" + photo +
                                             "A\r\nEMAIL:foto@example.org\r\nEND:VCARD\r\n");
    AddressBook book;
    ASSERT_TRUE(book.Open(QString()));
    ASSERT_NE(book.SelectByEmail(u"foto@example.org"_s), 0);
    EXPECT_EQ(book.GetValue(u"name"_s), u"Con Foto"_s);

    QByteArray many;
    // kMaxAddresses cards, each with a distinct address; with the one in foto.vcf, the folder
    // holds one address more than the limit.
    for (int i = 0; i < ReadLimits::kMaxAddresses; ++i)
        many += "BEGIN:VCARD\nEMAIL:a" + QByteArray::number(i) + "@example.org\nEND:VCARD\n";
    writeFile(contacts() + u"/tanti.vcf", many);
    // The whole vCard folder is one source, so passing the limit also drops foto.vcf's address and
    // nothing is left to find.
    EXPECT_FALSE(book.Open(QString()));
    ASSERT_EQ(book.sources().size(), 1);
    // The log names the folder, not the file, and the expected text gives the limit as 100000.
    EXPECT_EQ(book.sources()[0].text, u"Rubrica vCard ("_s + contacts() +
                                          u") non letta: superato il limite di 100000 indirizzi.");
}
