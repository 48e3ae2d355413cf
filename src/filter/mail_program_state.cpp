/*
 * Keeps, in a small JSON file, where the learning from mail folders stopped: for each marked file
 * its size, the change times of its bytes and of its entry in milliseconds, and the offset and
 * digest of the last mbox message read; when the pass began; and the digest of each spam-folder
 * message with the Julian day it was first seen. load clears the object and then fills it from the
 * file, and save writes it whole. changeOf compares a file as it is now with its stored mark.
 * markOf, keepMark, sawJunk and keepJunk build the next pass's state next to the loaded one.
 */
#include "filter/mail_program_state.h"

#include "filter/learned_filter.h"
#include "filter/mail_sources.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Written as "layout"; load refuses a file with any other value, so a changed format needs a new
// value here.
constexpr int kLayout = 1;
// Times written within this of the last pass's beginning may not have been read by it.
constexpr int kClockSlackSeconds = 2;
// A state file is a few megabytes at most; a larger one is not this program's.
constexpr qint64 kMaxStateFile = 64 * 1024 * 1024;

// An invalid time is stored as 0, and load reads 0 back as the epoch, which is a valid time; files
// without a mark are then compared against the epoch.
qint64 msOf(const QDateTime& time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

} // namespace

bool MailProgramState::load(const QString& path) {
    *this = MailProgramState();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = path + u": "_s + file.errorString();
        return false;
    }
    // Checked before readAll, so an oversized file is never read into memory.
    if (file.size() > kMaxStateFile) {
        m_error = path + u": file troppo grande"_s;
        return false;
    }
    QJsonParseError parse;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &parse).object();
    // A root that is not an object reads as empty, its layout as 0, and it is refused like a parse
    // error.
    if (parse.error != QJsonParseError::NoError || root.value(u"layout"_s).toInt() != kLayout) {
        m_error = path + u": formato non valido"_s;
        return false;
    }
    // Numbers pass through JSON doubles, which hold millisecond times and file offsets exactly up
    // to 2^53.
    m_passBegan = QDateTime::fromMSecsSinceEpoch(qint64(root.value(u"passBegan"_s).toDouble()));
    for (const QJsonValue& value : root.value(u"files"_s).toArray()) {
        const QJsonObject file = value.toObject();
        // Missing fields read as 0, except last, which reads as -1 (no message read); changeOf
        // then answers Rewritten for such a file once it differs.
        m_marks.insert(file.value(u"path"_s).toString(),
                       Mark{qint64(file.value(u"size"_s).toDouble()),
                            qint64(file.value(u"modified"_s).toDouble()),
                            qint64(file.value(u"changed"_s).toDouble()),
                            qint64(file.value(u"last"_s).toDouble(-1)),
                            QByteArray::fromHex(file.value(u"digest"_s).toString().toLatin1())});
    }
    const QJsonObject junk = root.value(u"junk"_s).toObject();
    // Keys are hex digests, values the Julian day of the first sighting.
    for (auto it = junk.begin(); it != junk.end(); ++it)
        m_junk.insert(QByteArray::fromHex(it.key().toLatin1()), qint64(it.value().toDouble()));
    return true;
}

bool MailProgramState::save(const QString& path) {
    QJsonArray files;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        const Mark& mark = it.value();
        files.append(QJsonObject{{u"path"_s, it.key()},
                                 {u"size"_s, double(mark.size)},
                                 {u"modified"_s, double(mark.modified)},
                                 {u"changed"_s, double(mark.changed)},
                                 {u"last"_s, double(mark.last)},
                                 {u"digest"_s, QString::fromLatin1(mark.digest.toHex())}});
    }
    QJsonObject junk;
    for (auto it = m_junk.cbegin(); it != m_junk.cend(); ++it)
        junk.insert(QString::fromLatin1(it.key().toHex()), double(it.value()));
    const QJsonObject root{{u"layout"_s, kLayout},
                           {u"passBegan"_s, double(msOf(m_passBegan))},
                           {u"files"_s, files},
                           {u"junk"_s, junk}};
    // QSaveFile replaces `path` only on commit, so a failed write leaves the old state in place.
    QSaveFile file(path);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) >= 0 &&
                    file.commit();
    if (!ok) {
        m_error = path + u": "_s + file.errorString();
        return false;
    }
    // Only the owner may read or write it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

MailProgramState::Change MailProgramState::changeOf(const QFileInfo& file, qint64& begin) const {
    begin = 0;
    const auto it = m_marks.constFind(file.absoluteFilePath());
    if (it != m_marks.cend()) {
        const Mark& mark = it.value();
        const Mark now = markOf(file, mark.last, mark.digest);
        // Size and both times equal: Unchanged, whatever the stored offset.
        if (now.size == mark.size && now.modified == mark.modified && now.changed == mark.changed)
            return Change::Unchanged;
        // An mbox file only shrinks when it is compacted; what it holds before its last
        // message read stays as it was as long as that message still begins where it did.
        if (mark.last < 0 || now.size < mark.size ||
            LearnedFilter::digest(MailReader::HeaderAt(file.filePath(), mark.last)) != mark.digest)
            return Change::Rewritten;
        // Example: the mark has size 10000 and last 8000, the file now has 12000 bytes, and the
        // header at 8000 still has the stored digest: reading restarts at 8000, and the learning
        // passes over that message itself.
        begin = mark.last;
        return Change::Appended;
    }
    // A message file that the last pass could have read (maildir files are not marked one
    // by one: a new or moved one has a new time of change).
    const QDateTime latest = std::max(file.lastModified(), file.metadataChangeTime());
    // Example: the pass began at 10:00:00; a file last changed at 09:59:57 is Unchanged, and one
    // changed at 09:59:59 falls within the slack and is New. With no valid pass time, every
    // unmarked file is New.
    if (m_passBegan.isValid() && latest < m_passBegan.addSecs(-kClockSlackSeconds))
        return Change::Unchanged;
    return Change::New;
}

// Invalid times become 0 here too, the same as in the stored marks they are compared with.
MailProgramState::Mark MailProgramState::markOf(const QFileInfo& file, qint64 last,
                                                const QByteArray& digest) {
    return Mark{file.size(), msOf(file.lastModified()), msOf(file.metadataChangeTime()), last,
                digest};
}

// Called for an Unchanged file, so its mark reaches the next state; a path without a mark in
// `last` adds nothing.
void MailProgramState::keepMark(const MailProgramState& last, const QString& path) {
    const auto it = last.m_marks.constFind(path);
    if (it != last.m_marks.cend())
        m_marks.insert(path, it.value());
}

// Later sightings keep the first day, so a message is remembered for kJunkDays from when it was
// first seen.
void MailProgramState::sawJunk(const QByteArray& digest, qint64 day) {
    if (!m_junk.contains(digest))
        m_junk.insert(digest, day);
}

void MailProgramState::keepJunk(const MailProgramState& last, qint64 today) {
    for (auto it = last.m_junk.cbegin(); it != last.m_junk.cend(); ++it) {
        // Example: today 2460000 keeps days from 2459910 on and drops 2459909.
        if (it.value() >= today - kJunkDays)
            sawJunk(it.key(), it.value());
    }
}

} // namespace nettoria
