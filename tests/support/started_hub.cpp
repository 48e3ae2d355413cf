/*
 * Fixture helpers that write the hub's settings file inside the sandbox and start a hub over it.
 * Every setting goes through ScriviIni and LeggiIni on ini(). start() builds a hub only when the
 * test has not already made one, then waits for the address books to be read.
 */
#include "support/started_hub.h"

#include "core/ini_file.h"

using namespace Qt::StringLiterals;

namespace nettoria::test {

void StartedHub::writeQuietStart() {
    writeSettings(ini(), {{u"Pop3"_s, QString::number(pop3Port)},
                          {u"Smtp"_s, QString::number(smtpPort)},
                          {u"Splash"_s, u"0"_s},
                          {u"About"_s, u"0"_s},
                          {u"Wizard"_s, u"1"_s}});
}

void StartedHub::setPop3Only(int timeoutSeconds) {
    set(u"Smtp"_s, u"0"_s);
    set(u"Log"_s, u"2"_s);
    set(u"RAS"_s, u"0"_s);
    set(u"Eventi"_s, u"0"_s);
    set(u"Timeout"_s, QString::number(timeoutSeconds));
}

void StartedHub::set(const QString& key, const QString& value, const QString& section) {
    ScriviIni(section, key, value, ini());
}

QString StartedHub::stored(const QString& key, const QString& section) const {
    // The "<missing>" default lets a test tell an absent key from one stored empty.
    return LeggiIni(section, key, u"<missing>"_s, ini());
}

QStringList StartedHub::logTexts() const {
    return test::logTexts(sandbox.path(u"Nettoria.log"_s));
}

std::unique_ptr<Nettoria> StartedHub::makeHub(std::unique_ptr<DialupBackend> phoneBook) {
    return std::make_unique<Nettoria>(sandbox.folder(), ui, std::move(phoneBook));
}

void StartedHub::start(std::unique_ptr<DialupBackend> phoneBook) {
    // A hub the test made earlier with makeHub() is kept; in that case `phoneBook` goes unused.
    if (!hub)
        hub = makeHub(std::move(phoneBook));
    ASSERT_TRUE(hub->start(QString()));
    // Settled: the address books, read after the listeners open, have been read.
    ASSERT_TRUE(pumpUntil([&] { return !hub->rubrica().reading(); }));
}

} // namespace nettoria::test
