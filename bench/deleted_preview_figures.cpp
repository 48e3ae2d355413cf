// The window "Posta eliminata" selecting a 30 MB kept spam among small ones: the longest gap
// between two turns of the event loop (a 5 ms timer that should tick on time), how long the
// preview takes to show, and the process's memory before, at its peak and after. Then the
// same message read whole and previewed on the event loop, as the window did before, for
// comparison. Run it in an X server to paint for real:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/deleted_preview_figures
#include "core/ini_file.h"
#include "core/ui_port.h"
#include "deleted/deleted_mail_store.h"
#include "deleted/mail_text.h"
#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "ui/deleted_mail_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

using namespace nettoria;

namespace {

constexpr qsizetype kLarge = 30 * 1024 * 1024;

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A spam as they come: a short text part, then an attachment in base64 lines.
QByteArray spam(qsizetype size) {
    QByteArray data(size * 3 / 4, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& byte : data)
        byte = char(random.bounded(256));
    const QByteArray base64 = data.toBase64();
    QByteArray m = "From: Offerte <promo@spam.example>\r\nTo: mario@example.it\r\n"
                   "Subject: Il catalogo completo\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\nIl catalogo in allegato.\r\n"
                   "--b\r\nContent-Type: application/pdf; name=\"catalogo.pdf\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n";
    for (qsizetype i = 0; i < base64.size(); i += 76)
        m += base64.mid(i, 76) + "\r\n";
    return m + "--b--\r\n";
}

// A kB figure of /proc/self/status ("VmRSS", "VmHWM").
qint64 memoryKb(const char* field) {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The longest interval between ticks of a 5 ms timer while it runs.
class GapMeter : public QObject {
public:
    GapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_timer.start(5);
    }
    qint64 stop() {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Starts the peak (VmHWM) again from the present size.
void resetPeak() {
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void settle(int ms) {
    waitFor([] { return false; }, ms);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + u"/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (dir.path() + u"/data").toLocal8Bit());
    const QString ini = dir.path() + u"/nettoria.ini";
    for (const auto& [key, value] : {std::pair{u"Wizard"_s, u"1"_s}, {u"About"_s, u"0"_s},
                                     {u"Splash"_s, u"0"_s}, {u"StatoCaricamento"_s, u"0"_s},
                                     {u"Pop3"_s, QString::number(freePort())},
                                     {u"Smtp"_s, QString::number(freePort())}})
        ScriviIni(u"Nettoria"_s, key, value, ini);
    HeadlessUiPort ui;
    Nettoria hub(dir.path(), ui, std::make_unique<NoDialupBackend>());
    hub.start(QString());

    DeletedMailStore store(dir.path());
    for (int n = 0; n < 20; ++n)
        store.add(u"mario#pop.example.it"_s, {u"Oggetto indesiderato"_s},
                  "From: a@spam.example\r\nSubject: piccolo " + QByteArray::number(n) +
                      "\r\n\r\nTesto breve.\r\n",
                  QDateTime::currentDateTime().addSecs(-3600 + n));
    QString large;
    {
        const QByteArray bytes = spam(kLarge);
        store.add(u"mario#pop.example.it"_s, {u"Testo indesiderato"_s}, bytes,
                  QDateTime::currentDateTime(), &large);
    }

    DeletedMailWindow window(hub, store, ui);
    window.showWindow();
    auto* table = window.findChild<QTableView*>(u"lstEliminati"_s);
    auto* preview = window.findChild<QPlainTextEdit*>(u"txtAnteprima"_s);
    settle(1000);
    table->selectRow(1);
    waitFor([preview] { return !preview->toPlainText().isEmpty(); }, 5000);
    settle(500);
    resetPeak();
    const qint64 before = memoryKb("VmRSS:");

    GapMeter gaps;
    QElapsedTimer shown;
    qint64 longestGap = 0;
    qint64 longestShown = 0;
    for (int round = 0; round < 5; ++round) {
        gaps.start();
        shown.start();
        table->selectRow(0); // the newest: the large one
        waitFor([preview] { return preview->toPlainText().contains(u"catalogo"_s); }, 10000);
        longestShown = std::max(longestShown, shown.elapsed());
        settle(300);
        table->selectRow(1);
        waitFor([preview] { return preview->toPlainText().contains(u"piccolo"_s); }, 10000);
        settle(300);
        longestGap = std::max(longestGap, gaps.stop());
    }
    settle(1000);
    const qint64 after = memoryKb("VmRSS:");
    const qint64 peak = memoryKb("VmHWM:");

    out << "Selecting the 30 MB message, five times, and a small one after each:\n"
        << "  longest event loop gap: " << longestGap << " ms\n"
        << "  preview shown after at most: " << longestShown << " ms\n"
        << "  memory (VmRSS) before: " << before / 1024 << " MB, after: " << after / 1024
        << " MB; peak (VmHWM) meanwhile: " << peak / 1024 << " MB\n";

    // The former way: the whole message read and previewed on the event loop.
    resetPeak();
    QElapsedTimer whole;
    whole.start();
    const QString text = PreviewText(store.read(large).value_or(QByteArray()));
    const qint64 wholeMs = whole.elapsed();
    preview->setPlainText(text);
    settle(1000);
    out << "Read whole and previewed on the event loop (as before): " << wholeMs
        << " ms frozen; peak (VmHWM) meanwhile: " << memoryKb("VmHWM:") / 1024
        << " MB, VmRSS after: " << memoryKb("VmRSS:") / 1024 << " MB\n";
    return 0;
}
