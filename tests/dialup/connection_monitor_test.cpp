// The monitor's tick with a controllable clock: calls coming up and ending, their pricing
// into the log and the monthly costs file, and the reset at the end of a call.
#include "dialup/connection_monitor.h"
#include "dialup/dialup.h"
#include "dialup_fixture.h"

#include <QDir>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

using namespace nettoria;
using namespace nettoria::test;

namespace {

const QString kTariff = u"smtp.casa.example|6.2|2.5|1.2|18:30|08:00"_s;

class ConnectionMonitorTest : public DialupFixture {
protected:
    QDateTime clock;
    QString casa; // the profile

    void startWith(const QString& value) {
        store(u"Casa"_s, value);
        casa = nm->addProfile(u"Casa"_s);
        start();
        monitor().setClock([this] { return clock; });
    }
    ConnectionMonitor& monitor() { return hub->dialup().monitor(); }
    int active() { return hub->dialup().ConnessioneAttiva(); }
    // Ticks at `when`; returns the log texts it wrote.
    QStringList tickAt(const QString& when) {
        clock = QDateTime::fromString(when, u"yyyy-MM-dd HH:mm:ss"_s);
        const qsizetype before = logTexts().size();
        monitor().tick();
        return logSince(before);
    }
    QByteArray costs(const QString& month) const {
        return readFile(sandbox.path(u"costs"_s + month + u".csv"));
    }
};

} // namespace

TEST_F(ConnectionMonitorTest, WorkedExample) {
    startWith(kTariff);
    EXPECT_TRUE(tickAt(u"2003-03-05 09:59:58"_s).isEmpty()); // idle

    const QString call = nm->activate(casa);
    EXPECT_EQ(tickAt(u"2003-03-05 10:00:00"_s), QStringList{u"Connessione remota attiva (Casa)"_s});
    EXPECT_EQ(active(), 0);
    EXPECT_EQ(monitor().tmrRASCheck().interval(), ConnectionMonitor::kIntervalConnected);
    EXPECT_TRUE(tickAt(u"2003-03-05 10:05:00"_s).isEmpty()); // still up

    nm->deactivate(call);
    const QStringList lines = tickAt(u"2003-03-05 10:12:34"_s);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], u"Connessione remota terminata."_s);
    EXPECT_EQ(lines[1], u"754 sec., costo approssimativo: 37.64"_s);
    EXPECT_TRUE(lines.contains(u"Nettoria pronto"_s)); // the sessions were reset
    EXPECT_EQ(active(), -1);
    EXPECT_EQ(monitor().tmrRASCheck().interval(), ConnectionMonitor::kIntervalEnded);
    EXPECT_EQ(costs(u"0303"_s), "05/03/2003 10:00:00,05/03/2003 10:12:34,Casa,754,\"37.64\"\r\n");

    // The next call is appended to the same month's file.
    const QString next = nm->activate(casa);
    tickAt(u"2003-03-31 23:59:00"_s);
    nm->deactivate(next);
    tickAt(u"2003-03-31 23:59:30"_s);
    EXPECT_EQ(costs(u"0303"_s), "05/03/2003 10:00:00,05/03/2003 10:12:34,Casa,754,\"37.64\"\r\n"
                                "31/03/2003 23:59:00,31/03/2003 23:59:30,Casa,30,\"6.80\"\r\n");
}

// How the end of a call is reported, by tariff and time of its end.
TEST_F(ConnectionMonitorTest, EndOfCallByTariff) {
    struct Case {
        QString value;
        QString start, end;
        QString costLine; // empty: no cost line and no file line
        QString month;
    };
    const Case cases[] = {
        // A call ending in a new month goes to that month's file.
        {kTariff, u"2003-03-31 23:59:00"_s, u"2003-04-01 00:01:00"_s,
         u"120 sec., costo approssimativo: 8.60"_s, u"0304"_s},
        // Without both start times the call is not priced.
        {u"smtp.casa.example|6.2|2.5|1.2||08:00"_s, u"2003-03-05 10:00:00"_s,
         u"2003-03-05 10:01:00"_s, QString(), u"0303"_s},
        // Nothing to charge.
        {u"smtp.casa.example|0|0|0|18:30|08:00"_s, u"2003-03-05 10:00:00"_s,
         u"2003-03-05 10:01:00"_s, QString(), u"0303"_s},
        // An answer charge alone is still a cost.
        {u"smtp.casa.example|5|0|0|18:30|08:00"_s, u"2003-03-05 10:00:00"_s,
         u"2003-03-05 10:00:00"_s, u"0 sec., costo approssimativo: 5.00"_s, u"0303"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        nm->clear();
        hub.reset();
        QFile::remove(ini());
        QDir(sandbox.folder()).removeRecursively();
        QDir().mkpath(sandbox.folder());
        writeQuietStart();
        SetUp();
        startWith(c.value);

        const QString call = nm->activate(casa);
        tickAt(c.start);
        nm->deactivate(call);
        const QStringList lines = tickAt(c.end);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0], u"Connessione remota terminata."_s);
        if (c.costLine.isEmpty()) {
            EXPECT_FALSE(lines.join(u'\n').contains(u"costo approssimativo"_s));
            EXPECT_TRUE(QDir(sandbox.folder()).entryList({u"costs*.csv"_s}, QDir::Files).isEmpty());
        } else {
            EXPECT_EQ(lines.value(1), c.costLine);
            const QByteArray ending = c.costLine.section(u' ', -1).toUtf8() + "\"\r\n";
            EXPECT_TRUE(costs(c.month).endsWith(ending));
        }
    }
}

TEST_F(ConnectionMonitorTest, UnknownConnectionsAndStartUp) {
    startWith(kTariff);
    const QString altro = nm->activate(nm->addProfile(u"Altro"_s)); // not in the table
    EXPECT_TRUE(tickAt(u"2003-03-05 10:00:00"_s).isEmpty());
    EXPECT_EQ(active(), -1);
    EXPECT_FALSE(monitor().callInProgress());
    EXPECT_EQ(hub->InizioConnessione(), clock); // taken anew at every tick
    tickAt(u"2003-03-05 10:00:02"_s);
    EXPECT_EQ(hub->InizioConnessione(), clock);

    nm->deactivate(altro);
    EXPECT_TRUE(tickAt(u"2003-03-05 10:00:04"_s).isEmpty()); // no end of a call either

    // While the program is starting the tick does nothing.
    hub->setCaricamento(true);
    nm->activate(casa);
    EXPECT_TRUE(tickAt(u"2003-03-05 10:00:06"_s).isEmpty());
    EXPECT_EQ(active(), -1);
}

// ConnessioneAttiva is also refreshed by the sessions; the monitor prices the call it saw.
TEST_F(ConnectionMonitorTest, KeepsItsOwnRecordOfTheCall) {
    startWith(kTariff);
    const QString call = nm->activate(casa);
    hub->dialup().refreshActiveEntry(); // a POP3 command found the entry before the monitor did
    ASSERT_EQ(active(), 0);
    EXPECT_EQ(tickAt(u"2003-03-05 10:00:00"_s), QStringList{u"Connessione remota attiva (Casa)"_s});

    hub->dialup().clearActiveEntry(); // as if a later command momentarily found none
    EXPECT_TRUE(tickAt(u"2003-03-05 10:06:00"_s).isEmpty());
    EXPECT_EQ(active(), 0);

    nm->deactivate(call);
    hub->dialup().refreshActiveEntry(); // a command saw the end first
    ASSERT_EQ(active(), -1);
    const QStringList lines = tickAt(u"2003-03-05 10:12:34"_s);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], u"Connessione remota terminata."_s);
    EXPECT_EQ(lines[1], u"754 sec., costo approssimativo: 37.64"_s);
}

TEST_F(ConnectionMonitorTest, EndOfCallEndsASessionInProgress) {
    startWith(kTariff);
    const QString call = nm->activate(casa);
    tickAt(u"2003-03-05 10:00:00"_s);

    QTcpSocket client;
    client.connectToHost(u"127.0.0.1"_s, pop3Port);
    ASSERT_TRUE(pumpUntil([&] { return client.bytesAvailable() > 0; }));
    EXPECT_TRUE(client.readAll().startsWith("+OK"));

    nm->deactivate(call);
    tickAt(u"2003-03-05 10:01:00"_s);
    EXPECT_TRUE(pumpUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(ConnectionMonitorTest, UnwritableCostsFileIsReportedAndMonitoringGoesOn) {
    startWith(kTariff);
    QDir().mkpath(sandbox.path(u"costs0303.csv"_s)); // a folder where the file should be
    const QString call = nm->activate(casa);
    tickAt(u"2003-03-05 10:00:00"_s);
    nm->deactivate(call);
    const QStringList lines = tickAt(u"2003-03-05 10:12:34"_s);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[2].startsWith(u"ERRORE: impossibile scrivere "_s)) << lines[2].toStdString();

    nm->activate(casa);
    EXPECT_EQ(tickAt(u"2003-03-05 11:00:00"_s), QStringList{u"Connessione remota attiva (Casa)"_s});
}
