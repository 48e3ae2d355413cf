// Reading the files of the user's other programs: what is refused without being opened, and
// the limits of one reading.
#include "platform/user_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

// Every kind of thing that may stand where a file is expected. Reading a FIFO or a device
// would block or never end: each must be refused before anything is read.
TEST(UserFilesTest, OnlyRegularFilesAreReadOrCopied) {
    Sandbox box;
    writeFile(box.path(u"rubrica.vcf"_s), "BEGIN:VCARD\r\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(box.path(u"fifo.vcf"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(box.path(u"rubrica.vcf"_s), box.path(u"link.vcf"_s)));
    ASSERT_TRUE(QFile::link(box.path(u"fifo.vcf"_s), box.path(u"link-fifo.vcf"_s)));
    ASSERT_TRUE(QDir().mkpath(box.path(u"cartella.vcf"_s)));
    const struct {
        QString path;
        QString error; // empty: read
    } cases[] = {
        {box.path(u"rubrica.vcf"_s), QString()},
        {box.path(u"link.vcf"_s), QString()},
        {box.path(u"fifo.vcf"_s), u"non è un file ordinario"_s},
        {box.path(u"link-fifo.vcf"_s), u"non è un file ordinario"_s},
        {box.path(u"cartella.vcf"_s), u"non è un file ordinario"_s},
        {u"/dev/zero"_s, u"non è un file ordinario"_s},
        {box.path(u"manca.vcf"_s), u"impossibile aprire il file"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ReadLimits limits;
        QByteArray bytes;
        QString error;
        EXPECT_EQ(ReadRegularFile(c.path, limits, bytes, error), c.error.isEmpty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bytes, c.error.isEmpty() ? QByteArray("BEGIN:VCARD\r\n") : QByteArray());

        error.clear();
        const QString copy = box.path(u"copia"_s);
        QFile::remove(copy);
        EXPECT_EQ(CopyRegularFile(c.path, copy, 100, error), c.error.isEmpty() ? 13 : -1);
        EXPECT_EQ(error, c.error);
        if (c.error.isEmpty()) {
            EXPECT_EQ(readFile(copy), "BEGIN:VCARD\r\n");
            EXPECT_FALSE(QFile::permissions(copy) &
                         (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther));
        }
    }
}

TEST(UserFilesTest, OneReadingTakesSoMuchAndNoMore) {
    Sandbox box;
    QString error;
    EXPECT_EQ(RegularFileSize(box.path(u"manca"_s), error), -1);

    ReadLimits limits;
    EXPECT_FALSE(limits.take(ReadLimits::kMaxFileBytes + 1, error));
    EXPECT_EQ(error, u"file troppo grande (più di 64 MB)"_s);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(limits.take(ReadLimits::kMaxFileBytes, error)) << i;
    EXPECT_FALSE(limits.take(1, error));
    EXPECT_EQ(error, u"superato il limite di 256 MB per l'insieme delle rubriche"_s);

    // A copy stops at its limit.
    writeFile(box.path(u"grande"_s), QByteArray(200 * 1024, 'x'));
    EXPECT_EQ(CopyRegularFile(box.path(u"grande"_s), box.path(u"copia"_s), 100 * 1024, error), -1);
}

} // namespace
