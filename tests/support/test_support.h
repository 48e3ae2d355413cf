#pragma once

#include "core/ui_port.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <utility>

namespace nettoria::test {

// A UI port that records what was asked and answers as scripted (by default: the
// default button, an empty input box, windows "shown").
class FakeUiPort : public UiPort {
public:
    struct Box {
        QString text;
        Icon icon;
        Buttons buttons;
        QString caption;
    };
    QList<Box> boxes;
    QList<Answer> answers; // taken in order; empty: the default button
    struct Input {
        QString prompt;
        QString caption;
        QString initial;
    };
    QList<Input> inputs;
    QStringList inputAnswers; // taken in order; empty: an empty answer
    QStringList loadingStatus;
    QStringList shown; // "splash", "about", "wizard", "loading", "beep", sounds, documents
    bool aboutShown = true;
    // Runs while a message box is open, as a person reads it (a modal box lets events run).
    std::function<void()> whileOpen;
    OpenResult openResult = OpenResult::Opened; // what every openDocument answers

    Answer messageBox(const QString& text, Icon icon, Buttons buttons, Answer defaultAnswer,
                      const QString& caption) override;
    QString inputBox(const QString& prompt, const QString& caption,
                     const QString& initial) override;
    void showSplash() override { shown << QStringLiteral("splash"); }
    bool showAbout() override;
    void showWizard(bool) override { shown << QStringLiteral("wizard"); }
    void showLoadingPanel() override { shown << QStringLiteral("loading"); }
    void setLoadingStatus(const QString& text) override { loadingStatus << text; }
    void closeLoadingPanel() override {}
    OpenResult openDocument(const QString& target) override;
    void beep() override { shown << QStringLiteral("beep"); }
    void playSound(const QString& path) override { shown << QStringLiteral("sound:") + path; }
};

// True when the environment variable CI is set: the CI machine installs every test peer, so
// a peer missing there is a fault of the set-up, not a reason to skip.
bool peersRequired();

// For a test peer (a program the test runs) that is missing: skips the test, or fails it
// when peersRequired(). Returns from the calling function, as GTEST_SKIP does.
#define NETTORIA_MISSING_PEER(message)                                                             \
    do {                                                                                           \
        if (::nettoria::test::peersRequired())                                                     \
            FAIL() << message << " (CI is set: every test peer must be installed)";                \
        GTEST_SKIP() << message;                                                                   \
    } while (false)

// Runs events, sleeping between them, until `done` holds or `ms` pass; returns `done()`.
bool pumpUntil(const std::function<bool()>& done, int ms = 10000);

// Writes `keys` (key, value) into section "Nettoria" of the settings file `ini`.
void writeSettings(const QString& ini, std::initializer_list<std::pair<QString, QString>> keys);

// The texts of an activity log file's lines, without date, time and mark.
QStringList logTexts(const QString& logFile);

// Whole-file helpers.
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// An isolated environment for one test: a program folder, and XDG_DATA_HOME and
// XDG_CONFIG_HOME pointed into a temporary tree so no test touches the user's files.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    QString folder() const;                  // the program's folder (created)
    QString path(const QString& name) const; // folder() + "/" + name

private:
    QTemporaryDir m_dir;
    QByteArray m_oldData;
    QByteArray m_oldConfig;
    QByteArray m_oldHome;
};

// The build's programs (build/bin, where the tests are too) and the source tree.
QString binDir();
QString sourceDir();

} // namespace nettoria::test
