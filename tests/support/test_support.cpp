/*
 * Shared test helpers: event pumping with a deadline, settings and whole-file I/O, and parsing of
 * activity log lines. FakeUiPort records each call and answers from queued lists, falling back to
 * defaults when a list is empty. Sandbox points XDG_DATA_HOME, XDG_CONFIG_HOME and HOME into a
 * temporary tree for its lifetime and puts back the saved values in its destructor.
 */
#include "support/test_support.h"

#include "core/ini_file.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace nettoria::test {

bool peersRequired() {
    // qEnvironmentVariableIsEmpty is true both when CI is unset and when it is set to an empty
    // value.
    return !qEnvironmentVariableIsEmpty("CI");
}

// Each round waits up to 20 ms for events. done() is checked once more after the loop, so a
// condition that became true during the last round still counts.
bool pumpUntil(const std::function<bool()>& done, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

void writeSettings(const QString& ini, std::initializer_list<std::pair<QString, QString>> keys) {
    for (const auto& [key, value] : keys)
        ScriviIni(u"Nettoria"_s, key, value, ini);
}

UiPort::Answer FakeUiPort::messageBox(const QString& text, Icon icon, Buttons buttons,
                                      Answer defaultAnswer, const QString& caption) {
    // The box is recorded before whileOpen runs, so whileOpen already sees it in `boxes`.
    boxes.append({text, icon, buttons, caption});
    if (whileOpen)
        whileOpen();
    if (!answers.isEmpty())
        return answers.takeFirst();
    // With no scripted answer, only Yes/No boxes return the caller's default; every other button
    // set answers Ok.
    return buttons == Buttons::YesNo ? defaultAnswer : Answer::Ok;
}

QString FakeUiPort::inputBox(const QString& prompt, const QString& caption,
                             const QString& initial) {
    inputs.append({prompt, caption, initial});
    // Scripted answers are used front first; once they run out, the answer is a null QString.
    return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
}

bool FakeUiPort::showAbout() {
    shown << QStringLiteral("about");
    return aboutShown;
}

UiPort::OpenResult FakeUiPort::openDocument(const QString& target) {
    shown << QStringLiteral("open:") + target;
    return openResult;
}

QStringList logTexts(const QString& logFile) {
    QStringList texts;
    // Lines are split on CRLF, and empty lines are skipped.
    const auto lines = QString::fromUtf8(readFile(logFile)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // mid(20) drops the prefix "dd/mm/yy hh:mm:ss * ": 8 + 1 + 8 + 1 + 1 + 1 = 20 characters.
    for (const QString& line : lines)
        texts << line.mid(20); // "dd/mm/yy hh:mm:ss * "
    return texts;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file returns an empty array, the same result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Parent folders are created first; a failed open writes nothing and reports nothing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

Sandbox::Sandbox()
    : m_oldData(qgetenv("XDG_DATA_HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
      m_oldHome(qgetenv("HOME")) {
    // The four subfolders live inside the QTemporaryDir and go away with it.
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("folder"));
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toLocal8Bit());
    // The user's own mail programs' address books stay out of the tests.
    qputenv("HOME", (m_dir.path() + QStringLiteral("/home")).toLocal8Bit());
}

Sandbox::~Sandbox() {
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    qputenv("HOME", m_oldHome);
}

QString Sandbox::folder() const {
    return m_dir.path() + QStringLiteral("/folder");
}

QString Sandbox::path(const QString& name) const {
    return folder() + QLatin1Char('/') + name;
}

QString binDir() {
    // Test programs are built next to the programs they drive.
    return QCoreApplication::applicationDirPath();
}

QString sourceDir() {
    // NETTORIA_SOURCE_DIR is a string macro supplied by the build.
    return QStringLiteral(NETTORIA_SOURCE_DIR);
}

} // namespace nettoria::test
