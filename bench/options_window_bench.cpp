// The options window over very long rule lists: building the window, and scrolling a list
// of 50,000 entries from top to bottom with a repaint at each end.
#include "core/ini_file.h"
#include "core/ui_port.h"
#include "dialup/dialup_backend.h"
#include "filter/rule_editor.h"
#include "hub/nettoria.h"
#include "ui/options_window.h"

#include <QApplication>
#include <QListView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

using namespace nettoria;

namespace {

constexpr int kEntries = 50000;

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::Any, 0);
    return server.serverPort();
}

class SilentUi : public HeadlessUiPort {
public:
    Answer messageBox(const QString&, Icon, Buttons, Answer defaultAnswer,
                      const QString&) override {
        return defaultAnswer;
    }
};

// A started hub whose sender list holds kEntries entries (added in memory: the settings
// store reads at most ~2,000 keys of a section).
struct LongLists {
    QTemporaryDir dir;
    SilentUi ui;
    std::unique_ptr<Nettoria> hub;
    std::unique_ptr<RuleEditors> editors;
    LongLists() {
        qputenv("XDG_CONFIG_HOME", (dir.path() + u"/config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir.path() + u"/data").toLocal8Bit());
        const QString ini = dir.path() + u"/nettoria.ini";
        ScriviIni(u"Nettoria"_s, u"Wizard"_s, u"1"_s, ini);
        ScriviIni(u"Nettoria"_s, u"About"_s, u"0"_s, ini);
        ScriviIni(u"Nettoria"_s, u"Splash"_s, u"0"_s, ini);
        ScriviIni(u"Nettoria"_s, u"Pop3"_s, QString::number(freePort()), ini);
        ScriviIni(u"Nettoria"_s, u"Smtp"_s, QString::number(freePort()), ini);
        hub = std::make_unique<Nettoria>(dir.path(), ui, std::make_unique<NoDialupBackend>());
        hub->start(QString());
        // In sorted order, and not stored: only the list in memory is under test.
        ListaRegole& from = hub->rules().lstFrom;
        hub->setCaricamento(true);
        for (int i = 0; i < kEntries; ++i)
            from.setAttiva(from.add(u"mittente%1@esempio.it"_s.arg(i, 5, 10, QChar(u'0'))),
                           i % 3 != 0);
        hub->setCaricamento(false);
        editors = std::make_unique<RuleEditors>(hub->rules(), hub->ruleFiles(), ui,
                                                [this] { return hub->title(); });
    }
};

void BM_BuildOptionsWindow(benchmark::State& state) {
    LongLists lists;
    for (auto _ : state) {
        OptionsWindow window(*lists.hub, lists.ui, *lists.editors);
        benchmark::DoNotOptimize(&window);
    }
}
BENCHMARK(BM_BuildOptionsWindow)->Unit(benchmark::kMillisecond);

void BM_ScrollLongList(benchmark::State& state) {
    LongLists lists;
    OptionsWindow window(*lists.hub, lists.ui, *lists.editors);
    window.showTab(1);
    auto* view = window.findChild<QListView*>(u"lstFrom"_s);
    for (auto _ : state) {
        view->scrollToBottom();
        benchmark::DoNotOptimize(view->viewport()->grab());
        view->scrollToTop();
        benchmark::DoNotOptimize(view->viewport()->grab());
    }
    state.counters["entries"] = view->model()->rowCount();
}
BENCHMARK(BM_ScrollLongList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
