#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QFileInfo;
class QIODevice;

namespace nettoria {

// One message read from a mail folder, cut as the mailbox scan fetches it.
struct FoundMessage {
    // What a POP3 server's TOP reply holds: the header lines, an empty line and the first
    // body lines, each ended by CR LF, a line that begins with "." byte-stuffed.
    QByteArray top;
    // Its Date field; invalid when it has none that can be read.
    QDateTime date;
    // The file it came from, and how far into it the reading has come.
    QString file;
    qint64 offset = 0;
    // Where it begins in that file (its "From " line in an mbox file), and whether that file
    // is an mbox file.
    qint64 start = 0;
    bool mbox = false;
    // The user marked it as no spam: a keyword NonJunk (Thunderbird's), $NotJunk or NotJunk
    // among its X-Mozilla-Keys, X-Keywords or Keywords.
    bool notJunk = false;
};

// What a reading passed over, by reason.
struct SkippedFiles {
    int links = 0;       // symbolic links below a folder (never followed)
    int unreadable = 0;  // files or folders that could not be read
    int notMessages = 0; // files that hold no message (a mail program's index, a note)

    int total() const { return links + unreadable + notMessages; }
    // "2 collegamenti simbolici, 1 file illeggibile"; empty when nothing was passed over.
    QString text() const;
};

// Reads the messages of mail files and folders, read-only: a message file, an mbox file
// (messages after "From " lines; those a mail program marked as deleted are left out), a
// maildir (its cur and new), or a folder searched below for any of these, in name order.
// Only regular files are read, symbolic links below a folder are passed over (and counted),
// and reads are bounded: a line is cut at 64 KiB, a header at 1 MiB, a body at `bodyLines`
// lines.
class MailReader {
public:
    // `found` is called for each message; it returns false to stop the reading.
    MailReader(int bodyLines, std::function<bool(const FoundMessage&)> found);

    // For a reading that goes on from where an earlier one stopped: asked before each file
    // is opened, it answers the offset to begin at (0 for the whole file; an mbox file is
    // read from the message whose "From " line begins there), or -1 to pass the file over
    // (not counted as skipped).
    void setBeginAt(std::function<qint64(const QFileInfo&)> beginAt);
    // The header lines of the message whose "From " line begins at `offset` of the mbox file
    // `file`, in the scan's form (as `top` without body lines), even when a mail program
    // marked it as deleted; empty when no message begins there.
    static QByteArray HeaderAt(const QString& file, qint64 offset);

    // Reads `path`. False when `path` itself cannot be read (error() says why) or the
    // reading was stopped; files below it that cannot be read are only counted.
    bool read(const QString& path);
    // The messages of one open file, as `fileName`.
    bool readDevice(QIODevice& device, const QString& fileName);

    QString error() const { return m_error; }
    // What was passed over below the folders read.
    const SkippedFiles& skipped() const { return m_skipped; }

private:
    bool readFile(const QString& file, bool named);
    bool readFolder(const QString& folder);

    int m_bodyLines;
    std::function<bool(const FoundMessage&)> m_found;
    std::function<qint64(const QFileInfo&)> m_beginAt;
    bool m_keepDeleted = false;
    QString m_error;
    SkippedFiles m_skipped;
};

} // namespace nettoria
