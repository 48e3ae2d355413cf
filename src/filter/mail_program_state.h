#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

class QFileInfo;

namespace nettoria {

// Where the learning from the mail programs' folders stopped, so that the next pass reads
// only what changed since: each mbox file's size and times with the offset and digest of
// the message read last (a file that the mail program compacted since no longer holds that
// message there, and is read again whole); when the last pass began (message files changed
// since then are read); and the digests of the messages seen in the spam folders (one found
// later in the inbox was moved out of them by the user). A small JSON file in the program's
// folder, the user's alone.
class MailProgramState {
public:
    static inline const QString kFileName = QStringLiteral("mail_programs.json");
    // Days a spam folder's message is remembered after it was first seen there.
    static constexpr int kJunkDays = 90;

    // One mbox file as the last pass left it.
    struct Mark {
        qint64 size = 0;
        qint64 modified = 0; // times of the last change of its bytes and of its entry, in ms
        qint64 changed = 0;
        qint64 last = -1;  // where the message read last begins; -1 when none was read
        QByteArray digest; // that message's digest
    };
    // What became of a file since the last pass.
    enum class Change {
        Unchanged, // nothing to read
        Appended,  // messages were added after the one read last: read from there
        Rewritten, // compacted or replaced: read whole, the messages known before are old
        New,       // not seen before, or a message file changed since the last pass began
    };

    // Reads the state of `path`. False, with error() and an empty state, when it is missing
    // or cannot be read.
    bool load(const QString& path);
    // Writes it (safely: a complete file or the old one). False with error().
    bool save(const QString& path);
    QString error() const { return m_error; }

    // What became of `file` since the last pass, and the offset to read it from.
    Change changeOf(const QFileInfo& file, qint64& begin) const;
    // The mark of an mbox file, as read now.
    static Mark markOf(const QFileInfo& file, qint64 last, const QByteArray& digest);
    void setMark(const QString& path, const Mark& mark) { m_marks.insert(path, mark); }
    // The mark the last pass left for `path`, carried over unchanged.
    void keepMark(const MailProgramState& last, const QString& path);

    QDateTime passBegan() const { return m_passBegan; }
    void setPassBegan(const QDateTime& when) { m_passBegan = when; }

    // The message was seen in a spam folder (on `day`, a Julian day).
    bool isJunk(const QByteArray& digest) const { return m_junk.contains(digest); }
    void sawJunk(const QByteArray& digest, qint64 day);
    // Takes over the spam folders' digests of `last`, less those older than kJunkDays.
    void keepJunk(const MailProgramState& last, qint64 today);

private:
    QHash<QString, Mark> m_marks;
    QDateTime m_passBegan;
    QHash<QByteArray, qint64> m_junk;
    QString m_error;
};

} // namespace nettoria
