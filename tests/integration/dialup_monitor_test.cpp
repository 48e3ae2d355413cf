// nettoriad watching NetworkManager (dbusmock on a private bus): a call of a known entry
// coming up and ending, its cost in the log and the month's costs file, and the sessions it
// cuts when it ends.
#include "core/ini_file.h"
#include "dialup/nm_mock.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace nettoria;
using namespace nettoria::test;
using namespace Qt::StringLiterals;

TEST(DialupMonitor, CallComesUpEndsAndIsPriced) {
    NmMock nm;
    ASSERT_TRUE(nm.ok()) << "dbus-daemon or python3-dbusmock did not start";
    const QString casa = nm.addProfile(u"Casa, ufficio"_s);

    Sandbox sandbox;
    const quint16 pop3Port = freePort();
    const QString ini = sandbox.path(u"nettoria.ini"_s);
    writeSettings(ini, {{u"Pop3"_s, QString::number(pop3Port)},
                        {u"Smtp"_s, u"0"_s},
                        {u"Log"_s, u"2"_s},
                        {u"Wizard"_s, u"1"_s},
                        {u"Splash"_s, u"0"_s},
                        {u"About"_s, u"0"_s},
                        {u"RAS"_s, u"1"_s}});
    // An answer charge only, so the cost does not depend on how long the call lasts.
    ScriviIni(u"RAS"_s, u"Casa, ufficio"_s, u"smtp.example.test|12.5|0|0|18:30|08:00"_s, ini);

    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, nm.address());
    daemon.setProcessEnvironment(env);
    daemon.start(binDir() + u"/nettoriad", {u"--folder"_s, sandbox.folder()});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    QByteArray output;
    const auto waitOutput = [&](const QByteArray& text) {
        const QDeadlineTimer deadline(20000);
        while (!output.contains(text) && !deadline.hasExpired() &&
               daemon.state() == QProcess::Running) {
            daemon.waitForReadyRead(100);
            output += daemon.readAllStandardOutput();
        }
        return output.contains(text);
    };
    ASSERT_TRUE(waitOutput("attivato"));

    const QString call = nm.activate(casa);
    EXPECT_TRUE(waitOutput("Connessione remota attiva (Casa, ufficio)")) << output.toStdString();

    // A POP3 session in progress when the call ends is cut.
    QTcpSocket pop3;
    pop3.connectToHost(u"127.0.0.1"_s, pop3Port);
    ASSERT_TRUE(pop3.waitForConnected(5000));
    ASSERT_TRUE(pop3.waitForReadyRead(10000));

    nm.deactivate(call);
    EXPECT_TRUE(waitOutput("Connessione remota terminata.")) << output.toStdString();
    EXPECT_TRUE(waitOutput(" sec., costo approssimativo: 12.50\n")) << output.toStdString();
    EXPECT_TRUE(pop3.state() == QAbstractSocket::UnconnectedState ||
                pop3.waitForDisconnected(10000));

    const QByteArray costs =
        readFile(sandbox.path(u"costs"_s + QDate::currentDate().toString(u"yyMM"_s) + u".csv"));
    EXPECT_TRUE(costs.contains(",\"Casa, ufficio\",")) << costs.toStdString();
    EXPECT_TRUE(costs.endsWith(",\"12.50\"\r\n")) << costs.toStdString();

    daemon.terminate();
    if (!daemon.waitForFinished(10000))
        daemon.kill();
}
