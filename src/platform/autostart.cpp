#include "platform/autostart.h"

#include "core/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The escapes that every string value of a desktop entry takes.
QString stringValue(const QString& text) {
    QString value;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            value += u"\\\\"_s;
            break;
        case u'\n':
            value += u"\\n"_s;
            break;
        case u'\t':
            value += u"\\t"_s;
            break;
        case u'\r':
            value += u"\\r"_s;
            break;
        default:
            value += c;
        }
    }
    return value;
}

// One argument of an Exec line: quoted, with the characters that stay special inside
// quotes escaped, and "%" doubled so it is no field code.
QString execArgument(const QString& argument) {
    QString quoted = u"\""_s;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

} // namespace

QString AutoStartFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/autostart/nettoria.desktop";
}

void writeAutoStart(const QString& program, const QStringList& arguments) {
    const QString path = AutoStartFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QStringList exec{execArgument(program)};
    for (const QString& argument : arguments)
        exec << execArgument(argument);
    // Desktop entries are read by the session with LF line ends.
    const QString entry = u"[Desktop Entry]\n"
                          u"Type=Application\n"
                          u"Name=Nettoria\n"
                          u"TryExec="_s +
                          stringValue(program) + u"\nExec=" + stringValue(exec.join(u' ')) + u'\n';
    QSaveFile file(path);
    // An unfinished write is discarded: the old entry, if any, stays whole.
    const QByteArray bytes = entry.toUtf8();
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        file.write(bytes) == bytes.size())
        file.commit();
}

QString DesktopProgramPath() {
    return QCoreApplication::applicationDirPath() + u"/nettoria";
}

void RimuoviAutoStart() {
    QFile::remove(AutoStartFile());
}

} // namespace nettoria
