#include "core/program_folder.h"

#include "core/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Installed files are read-only; the folder's copies are the user's to change.
void copyWritable(const QString& source, const QString& target) {
    if (QFile::copy(source, target))
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
}

} // namespace

QString ProgramFolder(const QString& fromCommandLine) {
    if (!fromCommandLine.isEmpty())
        return QDir(fromCommandLine).absolutePath();
    const QString fromEnvironment = qEnvironmentVariable("NETTORIA_FOLDER");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/nettoria";
}

QString ShippedDataFolder() {
    const QString installed = QStringLiteral(NETTORIA_INSTALLED_DATA);
    const QString source = QStringLiteral(NETTORIA_SOURCE_DATA);
    // A program that runs from below the installation prefix uses the installed files.
    QDir prefixDir = QFileInfo(installed).dir(); // <prefix>/share
    prefixDir.cdUp();
    const QString prefix = prefixDir.absolutePath();
    const QString program = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(installed) && program.startsWith(prefix + u'/'))
        return installed;
    if (QFileInfo::exists(source))
        return source;
    return installed;
}

bool seedFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    const QDir shipped(ShippedDataFolder());
    for (const QString& name : {u"rules.ini"_s, u"TLD.ini"_s, u"spam.wav"_s}) {
        const QString target = folder + u'/' + name;
        if (!QFileInfo::exists(target) && shipped.exists(name))
            copyWritable(shipped.filePath(name), target);
    }
    const QString manuale = shipped.filePath(u"manuale"_s);
    QDirIterator it(manuale, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = folder + u"/manuale/" + QDir(manuale).relativeFilePath(source);
        if (!QFileInfo::exists(target)) {
            QDir().mkpath(QFileInfo(target).absolutePath());
            copyWritable(source, target);
        }
    }
    return true;
}

} // namespace nettoria
