#pragma once

#include "dialup/dialup_backend.h"
#include "hub/nettoria.h"
#include "support/port_holder.h"
#include "support/test_support.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace nettoria::test {

// The hub on a sandbox folder with the fake UI port. The settings file starts with free
// ports for both listeners and a quiet start (no splash, no about box, the wizard done);
// a test changes any of it with set() before start().
class StartedHub : public ::testing::Test {
protected:
    StartedHub() { writeQuietStart(); }
    void TearDown() override { hub.reset(); }

    // Writes the fixture's ports and the quiet start into the settings file.
    void writeQuietStart();
    // The POP3 proxy alone: no SMTP listener, no connection entries, no events panel, the
    // log at level 2, and the reply timeout of `timeoutSeconds`.
    void setPop3Only(int timeoutSeconds);

    QString ini() const { return sandbox.path(QStringLiteral("nettoria.ini")); }
    // Writes `key` of `section`; an empty value removes it.
    void set(const QString& key, const QString& value,
             const QString& section = QStringLiteral("Nettoria"));
    // The stored value, or "<missing>".
    QString stored(const QString& key, const QString& section = QStringLiteral("Nettoria")) const;
    // The texts of the activity log's lines.
    QStringList logTexts() const;

    // A new hub over the sandbox and the fake port, not yet started; none by default.
    std::unique_ptr<Nettoria>
    makeHub(std::unique_ptr<DialupBackend> phoneBook = std::make_unique<NoDialupBackend>());
    // `hub` made (unless it is already) and started; start-up must succeed. Returns once
    // the address books, which are read after the listeners open, have been read.
    void start(std::unique_ptr<DialupBackend> phoneBook = std::make_unique<NoDialupBackend>());

    Sandbox sandbox;
    FakeUiPort ui;
    quint16 pop3Port = freePort();
    quint16 smtpPort = freePort();
    std::unique_ptr<Nettoria> hub;
};

} // namespace nettoria::test
