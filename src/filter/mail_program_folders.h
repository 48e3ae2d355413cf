#pragma once

#include <QList>
#include <QString>

namespace nettoria {

// A folder of a mail program that the learned filter may learn from, read-only.
struct MailProgramFolder {
    QString program; // "Thunderbird" or "Evolution"
    QString name;    // as the mail program shows it ("Junk", "Inbox", "Archives/2002")
    QString path;    // an mbox file, a maildir, or a folder of them
    bool spam = false;
};

// The folders whose mail says what the user thinks of it: those named Junk, Spam or
// "Posta indesiderata" hold spam; Inbox, Archives and Archivi (with the folders below an
// archive) hold legitimate mail. They are looked for in every profile of every Thunderbird
// installation under `home` (its accounts in Mail and ImapMail, mbox or maildir storage),
// and in Evolution's local mail under `dataHome` (the user's XDG data folder) and under
// `home`'s flatpak installation. In a fixed order; only folders that exist.
QList<MailProgramFolder> MailProgramFolders(const QString& home, const QString& dataHome);

} // namespace nettoria
