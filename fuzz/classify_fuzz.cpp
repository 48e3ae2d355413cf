// The header pass and the classification of one message, on arbitrary bytes: every option
// on, and rule lists that hold the odd entries too (an empty rule text, "@" alone, a system
// prefix with nothing after it).
#include "core/options.h"
#include "filter/classifier.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "stats/counters.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace nettoria;

namespace {

struct Fixture {
    QTemporaryDir dir;
    Options options;
    RuleLists lists;
    RuleFiles files;
    TipoContatori counters;
    Classifier classifier{options, lists, files, counters};

    Fixture() {
        options.setIniFile(dir.filePath(QStringLiteral("nettoria.ini")));
        for (const Option box :
             {Option::chkNoFrom, Option::chkNoTo, Option::chkSubjSpaces, Option::chkFrom,
              Option::chkDomain, Option::chkTLD, Option::chkSubj, Option::chkVirus,
              Option::chkMaxDest, Option::chkSelf, Option::chkNoSubj})
            options.setValue(box, 1);
        options.setValue(Option::vscMaxDest, 10);
        const auto add = [](ListaRegole& list, const char* dicitura, bool checked) {
            list.setAttiva(list.add(QString::fromUtf8(dicitura)), checked);
        };
        add(lists.lstFrom, "#  spammer", true);
        add(lists.lstFrom, "   ", false);
        add(lists.lstDomain, "@", false);
        add(lists.lstDomain, "#  @spam.example", true);
        add(lists.lstTLD, ".kr", true);
        add(lists.lstTLD, "#  ", true);
        add(lists.lstTesto, "viagra", true);
        add(lists.lstTesto, "#  \xc3\xa8 gratis", true);
        add(lists.lstSubj, "make money", true);
        add(lists.lstFriends, "friend@", true);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "classify_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Fixture fixture;

    QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&message);
    buffer.open(QIODevice::ReadOnly);
    QString report;
    QByteArray from, to, subject;
    const bool spam = fixture.classifier.classify(buffer, false, report, from, to, subject);
    // A verdict of spam always comes with its reasons, each on its own line.
    if (spam != !report.isEmpty() || (!report.isEmpty() && !report.endsWith(u"\r\n")))
        __builtin_trap();
    return 0;
}
