// The verdicts remembered by unique id: per account, kept across starts, private, and only
// those of messages still listed.
#include "pop3/uidl_memory.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

TEST(UidlMemory, KeepsEachAccountsIdsAcrossStartsPrivately) {
    Sandbox sandbox;
    const QString path = sandbox.path(u"uidl.txt"_s);
    {
        UidlMemory memory(path);
        EXPECT_TRUE(memory.hams("mario#pop.example.it").isEmpty());
        EXPECT_TRUE(memory.remember("mario#pop.example.it", {"a1", "b2", "c3"}));
        // An account may hold a tab; an id never does.
        EXPECT_TRUE(memory.remember("anna\tx#pop.example.it", {"a1"}));
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
    UidlMemory again(path);
    EXPECT_EQ(again.hams("mario#pop.example.it"), (QSet<QByteArray>{"a1", "b2", "c3"}));
    EXPECT_EQ(again.hams("anna\tx#pop.example.it"), QSet<QByteArray>{"a1"});
    EXPECT_TRUE(again.hams("mario#altro.example.it").isEmpty());

    // Messages no longer listed are forgotten; an account with none goes from the file.
    EXPECT_TRUE(again.remember("mario#pop.example.it", {"b2"}));
    EXPECT_TRUE(again.remember("anna\tx#pop.example.it", {}));
    EXPECT_EQ(readFile(path), "mario#pop.example.it\tb2\r\n");
}

TEST(UidlMemory, AFileThatCannotBeWrittenIsSaid) {
    Sandbox sandbox;
    UidlMemory memory(sandbox.path(u"nessuna/cartella/uidl.txt"_s));
    EXPECT_FALSE(memory.remember("mario#pop.example.it", {"a1"}));
}
