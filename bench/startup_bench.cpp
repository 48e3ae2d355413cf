// Start-up with very large rule files: from the start of the sequence to both listeners
// open, 10,000 rules in each of the four system sections and 10,000 user rules, 50,000
// rules in all, every one of them loaded.
#include "core/ini_file.h"
#include "core/ui_port.h"
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

using namespace nettoria;

namespace {

constexpr int kRules = 10000;

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::Any, 0);
    return server.serverPort();
}

// Writes a rule file directly (one pass), as a shipped or long-grown file would look.
void writeRules(const QString& path, const QStringList& sections, const QString& stem) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (const QString& section : sections) {
        file.write("[" + section.toUtf8() + "]\r\n");
        for (int i = 0; i < kRules; ++i)
            file.write(QStringLiteral("%1%2 %3=1\r\n").arg(stem, section).arg(i).toUtf8());
    }
}

// A silent UI: start-up must not stop to ask.
class SilentUi : public HeadlessUiPort {
public:
    Answer messageBox(const QString&, Icon, Buttons, Answer defaultAnswer,
                      const QString&) override {
        return defaultAnswer;
    }
};

void BM_StartupWithLargeRuleFiles(benchmark::State& state) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    qputenv("XDG_CONFIG_HOME", (folder + u"/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (folder + u"/data").toLocal8Bit());
    const QStringList system = {u"From"_s, u"Domain"_s, u"Subject"_s, u"Body"_s};
    writeRules(folder + u"/rules.ini", system, u"system rule "_s);
    writeRules(folder + u"/user.ini", {u"From"_s}, u"user rule "_s);
    const QString ini = folder + u"/nettoria.ini";
    ScriviIni(u"Nettoria"_s, u"Wizard"_s, u"1"_s, ini);
    ScriviIni(u"Nettoria"_s, u"About"_s, u"0"_s, ini);
    ScriviIni(u"Nettoria"_s, u"CleanRules"_s, u"20260101"_s, ini);

    SilentUi ui;
    int loaded = 0;
    for (auto _ : state) {
        ScriviIni(u"Nettoria"_s, u"Pop3"_s, QString::number(freePort()), ini);
        ScriviIni(u"Nettoria"_s, u"Smtp"_s, QString::number(freePort()), ini);
        Nettoria hub(folder, ui, std::make_unique<NoDialupBackend>());
        hub.start(QString());
        loaded = hub.rules().lstFrom.count() + hub.rules().lstDomain.count() +
                 hub.rules().lstSubj.count() + hub.rules().lstTesto.count();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["entries_loaded"] = loaded;
}
BENCHMARK(BM_StartupWithLargeRuleFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
