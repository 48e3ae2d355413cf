#include "core/program_folder.h"

#include "core/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nettoria {

QString ProgramFolder(const QString& fromCommandLine) {
    if (!fromCommandLine.isEmpty())
        return QDir(fromCommandLine).absolutePath();
    const QString fromEnvironment = qEnvironmentVariable("NETTORIA_FOLDER");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/nettoria";
}

QStringList FolderArguments(const QString& folder) {
    if (QDir::cleanPath(folder) == QDir::cleanPath(ProgramFolder(QString())))
        return {};
    return {u"--folder"_s, folder};
}

void MakeNewFilesPrivate() {
    ::umask(0077);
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

bool copyPrivateFile(const QString& source, const QString& target) {
    // A copy takes the source's permissions (an installed file's 0644, a saved message's):
    // the folder's copy is the user's alone, and the user's to change.
    if (!QFile::copy(source, target))
        return false;
    if (QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner))
        return true;
    QFile::remove(target);
    return false;
}

bool seedFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    // A folder made by an older version, or under another umask, is closed too; one of
    // another owner keeps its rights (the files the program makes in it are still private).
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDir shipped(ShippedDataFolder());
    for (const QString& name : {u"rules.ini"_s, u"TLD.ini"_s, u"spam.wav"_s}) {
        const QString target = folder + u'/' + name;
        if (!QFileInfo::exists(target) && shipped.exists(name))
            copyPrivateFile(shipped.filePath(name), target);
    }
    const QString manuale = shipped.filePath(u"manuale"_s);
    QDirIterator it(manuale, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = folder + u"/manuale/" + QDir(manuale).relativeFilePath(source);
        if (!QFileInfo::exists(target)) {
            QDir().mkpath(QFileInfo(target).absolutePath());
            copyPrivateFile(source, target);
        }
    }
    return true;
}

} // namespace nettoria
