#include "filter/mail_program_folders.h"

#include "platform/mail_program_books.h"
#include "platform/user_files.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

enum class Kind { None, Spam, Inbox, Archive };

Kind kindOf(const QString& name) {
    const QString folder = name.toLower();
    if (folder == u"junk" || folder == u"spam" || folder == u"posta indesiderata")
        return Kind::Spam;
    if (folder == u"inbox")
        return Kind::Inbox;
    if (folder == u"archives" || folder == u"archivi")
        return Kind::Archive;
    return Kind::None;
}

QFileInfoList entriesOf(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden |
                                          QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                      QDir::Name);
}

// One Thunderbird account folder: a folder is an mbox file or a maildir named as the folder,
// its subfolders are in "<name>.sbd"; "<name>.msf" is the program's index.
void thunderbirdAccount(const QString& account, QList<MailProgramFolder>& folders) {
    for (const QFileInfo& entry : entriesOf(account)) {
        const QString name = entry.fileName();
        if (name.endsWith(u".msf"_s))
            continue;
        const bool subfolders = entry.isDir() && name.endsWith(u".sbd"_s);
        const QString folder = subfolders ? name.chopped(4) : name;
        const Kind kind = kindOf(folder);
        // Below an archive lie its years and months; below the inbox and the junk folder, the
        // user's own sorting, which says nothing sure.
        if (kind == Kind::None || (subfolders && kind != Kind::Archive))
            continue;
        folders.append({u"Thunderbird"_s, subfolders ? folder + u"/..."_s : folder,
                        entry.filePath(), kind == Kind::Spam});
    }
}

// Evolution's local mail: a maildir whose own cur and new are the inbox, with its other
// folders beside them as ".Name" (".Archives.2002" below Archives); older versions kept
// mbox files named as the folders.
void evolutionLocal(const QString& base, QList<MailProgramFolder>& folders) {
    const QDir dir(base);
    for (const QString& inbox : {u"cur"_s, u"new"_s}) {
        if (dir.exists(inbox))
            folders.append({u"Evolution"_s, u"Inbox"_s, dir.filePath(inbox), false});
    }
    for (const QFileInfo& entry : entriesOf(base)) {
        QString name = entry.fileName();
        if (entry.isDir()) {
            if (!name.startsWith(u'.'))
                continue;
            name = name.mid(1);
        }
        const Kind kind = kindOf(name.section(u'.', 0, 0));
        if (kind == Kind::None || (kind != Kind::Archive && name.contains(u'.')))
            continue;
        folders.append(
            {u"Evolution"_s, name.replace(u'.', u'/'), entry.filePath(), kind == Kind::Spam});
    }
}

} // namespace

QList<MailProgramFolder> MailProgramFolders(const QString& home, const QString& dataHome) {
    QList<MailProgramFolder> folders;
    // profiles.ini is read with the address books' care; one that cannot be read gives no
    // profile.
    ReadLimits limits;
    QList<UnreadFile> unread;
    for (const QString& profile : ThunderbirdProfiles(home, limits, unread)) {
        for (const QString& store : {u"Mail"_s, u"ImapMail"_s}) {
            for (const QFileInfo& account : entriesOf(profile + u'/' + store)) {
                if (account.isDir())
                    thunderbirdAccount(account.filePath(), folders);
            }
        }
    }
    const QStringList evolution = {
        dataHome + u"/evolution/mail/local"_s,
        home + u"/.var/app/org.gnome.Evolution/data/evolution/mail/local"_s,
    };
    for (const QString& base : evolution) {
        if (QFileInfo(base).isDir())
            evolutionLocal(base, folders);
    }
    return folders;
}

} // namespace nettoria
