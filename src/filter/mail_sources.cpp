/*
 * Reads mail from a path, which may be one file or a folder tree of mbox files and maildir message
 * files. It hands each message to a callback as a FoundMessage: the header plus up to bodyLines
 * body lines in CRLF form, its date, any no-spam keyword, its start offset, and the read position
 * reached. read sends folders to readFolder, which recurses, and files to readFile, which can ask
 * the beginAt callback where to start or whether to skip. readDevice splits the stream into
 * messages. Files passed over are counted in SkippedFiles, and a false from the callback stops the
 * whole read. HeaderAt uses the same reader to take one mbox message's header at an offset.
 */
#include "filter/mail_sources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Lines are cut at kMaxLine; once a header holds kMaxHeader bytes, its later lines are neither
// kept nor examined.
constexpr qint64 kMaxLine = 64 * 1024;
constexpr qint64 kMaxHeader = 1024 * 1024;
// Thunderbird's mark of a message deleted but not yet compacted away.
constexpr int kMozillaExpunged = 0x0008;

// One line without its end, cut at kMaxLine (the rest of a longer line is skipped). False
// at the end of the device.
bool readLine(QIODevice& device, QByteArray& line) {
    line = device.readLine(kMaxLine);
    // A blank line still returns its line end; only the end of the device or an error returns
    // nothing.
    if (line.isEmpty())
        return false;
    if (!line.endsWith('\n')) {
        // A line longer than the limit: its rest is read and dropped.
        for (QByteArray rest = line; !rest.isEmpty() && !rest.endsWith('\n');)
            rest = device.readLine(kMaxLine);
    }
    // Both LF and CRLF endings are removed, so a blank line comes back empty and callers test
    // isEmpty.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// "Name: value" with a name of visible characters.
bool isHeaderLine(const QByteArray& line) {
    // No colon, or a colon first, is no header.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char c = line.at(i);
        // Spaces, control characters and bytes above '~' in the name reject the line, so a body
        // line such as "Hello there: x" is not taken for a header.
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

bool startsWithName(const QByteArray& line, const char* name) {
    // Case-insensitive prefix; callers include the colon, so "date:" does not match
    // "Date-Received:".
    const qsizetype size = qsizetype(qstrlen(name));
    return line.size() >= size && qstrnicmp(line.constData(), name, size) == 0;
}

QByteArray fieldValue(const QByteArray& line) {
    // On a line without a colon, indexOf gives -1 and the whole line is returned; callers pass
    // only header lines.
    return line.mid(line.indexOf(':') + 1).trimmed();
}

// A keyword list ("$label1 NonJunk") that says the user judged the message no spam.
bool marksNotJunk(const QByteArray& value) {
    // Commas and whitespace both separate keywords: "$label1, NonJunk" yields "$label1", an empty
    // piece and "NonJunk", and the last one matches.
    for (const QByteArray& keyword : value.simplified().replace(',', ' ').split(' ')) {
        const QByteArray word = keyword.toLower();
        if (word == "nonjunk" || word == "$notjunk" || word == "notjunk")
            return true;
    }
    return false;
}

QDateTime parseDate(QByteArray value) {
    // A trailing comment such as "(PDT)" is not part of the date.
    const qsizetype comment = value.indexOf('(');
    if (comment > 0)
        value.truncate(comment);
    return QDateTime::fromString(QString::fromLatin1(value.trimmed()), Qt::RFC2822Date);
}

} // namespace

QString SkippedFiles::text() const {
    QStringList parts;
    // Only nonzero counts appear, in the singular for 1; with all three at zero the text is empty.
    const auto part = [&parts](int n, const QString& one, const QString& many) {
        if (n > 0)
            parts << QString::number(n) + u' ' + (n == 1 ? one : many);
    };
    part(links, u"collegamento simbolico"_s, u"collegamenti simbolici"_s);
    part(unreadable, u"file illeggibile"_s, u"file illeggibili"_s);
    part(notMessages, u"file che non è un messaggio"_s, u"file che non sono messaggi"_s);
    return parts.join(u", "_s);
}

MailReader::MailReader(int bodyLines, std::function<bool(const FoundMessage&)> found)
    : m_bodyLines(bodyLines), m_found(std::move(found)) {}

void MailReader::setBeginAt(std::function<qint64(const QFileInfo&)> beginAt) {
    m_beginAt = std::move(beginAt);
}

// Reads only up to the first message, because the callback returns false. Messages flagged as
// deleted are kept, so a message deleted since the last pass is still found at its offset. Returns
// an empty header when no mbox message begins exactly at `offset`.
QByteArray MailReader::HeaderAt(const QString& file, qint64 offset) {
    QByteArray header;
    MailReader reader(0, [&header, offset](const FoundMessage& message) {
        if (message.mbox && message.start == offset)
            header = message.top;
        return false;
    });
    reader.m_keepDeleted = true;
    QFile device(file);
    if (device.open(QIODevice::ReadOnly) && device.seek(offset))
        reader.readDevice(device, file);
    return header;
}

bool MailReader::read(const QString& path) {
    m_error.clear();
    const QFileInfo info(path);
    // A false from read also follows when the callback stopped the reading, not only on errors.
    if (!info.exists()) {
        m_error = path + u": file or folder not found"_s;
        return false;
    }
    if (info.isDir())
        return readFolder(path);
    // A file named directly fails loudly; files found in a folder are counted and passed over
    // instead.
    return readFile(path, true);
}

bool MailReader::readFolder(const QString& folder) {
    const QDir dir(folder);
    if (!dir.isReadable()) {
        m_error = folder + u": folder cannot be read"_s;
        return false;
    }
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // A folder with cur or new is taken for a maildir; entries are sorted by name, so the order is
    // fixed.
    const bool maildir = dir.exists(u"cur"_s) || dir.exists(u"new"_s);
    for (const QFileInfo& entry : entries) {
        // Links are counted, never followed, so reading stays inside the tree and cannot loop.
        if (entry.isSymLink()) {
            ++m_skipped.links;
            continue;
        }
        // Thunderbird's index of a folder beside it: no mail, nothing passed over.
        if (entry.isFile() && entry.fileName().endsWith(u".msf"_s))
            continue;
        if (entry.isDir()) {
            // A maildir's tmp holds messages still being written.
            if (maildir && entry.fileName() == u"tmp")
                continue;
            // An unreadable subfolder is counted and passed over; a false from inside one, such as
            // a stop from the callback, ends the whole read.
            if (!QDir(entry.filePath()).isReadable()) {
                ++m_skipped.unreadable;
                continue;
            }
            if (!readFolder(entry.filePath()))
                return false;
        } else if (!readFile(entry.filePath(), false)) {
            return false;
        }
    }
    return true;
}

bool MailReader::readFile(const QString& file, bool named) {
    QFile device(file);
    const QFileInfo info(file);
    // beginAt gives -1 to skip the file, 0 to read it whole, and an offset to resume; it is asked
    // only for regular files.
    const qint64 begin = m_beginAt && info.isFile() ? m_beginAt(info) : 0;
    if (begin < 0)
        return true;
    if (!info.isFile() || !device.open(QIODevice::ReadOnly)) {
        if (named) {
            m_error = file + u": cannot be read ("_s +
                      (info.isFile() ? device.errorString() : u"not a regular file"_s) + u')';
            return false;
        }
        // A named path fails outright; inside a folder, an unreadable regular file and an entry
        // that is not a regular file go to different counts.
        ++(info.isFile() ? m_skipped.unreadable : m_skipped.notMessages);
        return true;
    }
    if (begin > 0 && !device.seek(begin))
        return true; // the file shrank meanwhile: nothing is left to read there
    return readDevice(device, file);
}

// The first line decides the form of the file: "From " means an mbox file of many messages, a
// header line means a file holding one message, and anything else holds none.
bool MailReader::readDevice(QIODevice& device, const QString& fileName) {
    enum class State { Header, Body, Skip };
    QByteArray line;
    // lineAt follows the start of each line, so an mbox message's start is the offset of its "From
    // " line, the offset later stored as the mark.
    qint64 lineAt = device.pos(); // where `line` begins
    // An empty file, or a seek to its end, counts as not a message.
    if (!readLine(device, line)) {
        ++m_skipped.notMessages;
        return true;
    }
    const bool mbox = line.startsWith("From ");
    if (!mbox && !isHeaderLine(line)) {
        ++m_skipped.notMessages; // a mail program's index, a note, ...
        return true;
    }

    FoundMessage message;
    State state = State::Header;
    bool expunged = false;
    bool hasHeader = false;
    bool lastEmpty = false;
    int body = 0;
    const auto start = [&] {
        message = FoundMessage();
        message.file = fileName;
        message.start = lineAt;
        message.mbox = mbox;
        state = State::Header;
        expunged = false;
        hasHeader = false;
        body = 0;
    };
    // A message with no header field, or flagged as expunged while m_keepDeleted is false, is
    // dropped, and reading goes on.
    const auto finish = [&] {
        if (!hasHeader || (expunged && !m_keepDeleted))
            return true;
        if (state == State::Header)
            message.top.append("\r\n"); // a header without a body
        // The position after the last line read, which in an mbox file is already past the next
        // message's "From " line.
        message.offset = device.pos();
        return m_found(message);
    };
    const auto append = [&](const QByteArray& text) {
        // A line starting with '.' gets a second one, as in SMTP data transfer.
        if (text.startsWith('.'))
            message.top.append('.');
        message.top.append(text);
        message.top.append("\r\n");
    };

    start();
    bool more = true;
    const auto next = [&] {
        lineAt = device.pos();
        return readLine(device, line);
    };
    // An mbox "From " separator is not part of the message; a message file's first line is a
    // header and is kept.
    if (mbox)
        more = next();
    while (more) {
        // A new message starts only at "From " after a blank line, so a "From " line within a body
        // stays in that body.
        if (mbox && lastEmpty && line.startsWith("From ")) {
            if (!finish())
                return false;
            start();
            lastEmpty = false;
            more = next();
            continue;
        }
        lastEmpty = line.isEmpty();
        switch (state) {
        case State::Header:
            if (line.isEmpty()) {
                message.top.append("\r\n");
                // With zero body lines the body is skipped entirely.
                state = m_bodyLines > 0 ? State::Body : State::Skip;
            } else if (message.top.size() < kMaxHeader) {
                const bool field = isHeaderLine(line);
                hasHeader = hasHeader || field;
                if (field && startsWithName(line, "date:")) {
                    message.date = parseDate(fieldValue(line));
                } else if (field && startsWithName(line, "x-mozilla-status:")) {
                    bool ok = false;
                    // The flags are hex: "0009" has bit 0x0008 set and is expunged, "0001" is not.
                    const int flags = fieldValue(line).toInt(&ok, 16);
                    expunged = ok && (flags & kMozillaExpunged);
                } else if (field && (startsWithName(line, "x-mozilla-keys:") ||
                                     startsWithName(line, "x-keywords:") ||
                                     startsWithName(line, "keywords:"))) {
                    // Once any keyword header marks the message as no spam, it stays marked.
                    message.notJunk = message.notJunk || marksNotJunk(fieldValue(line));
                }
                append(line);
            }
            break;
        case State::Body:
            append(line);
            // Example: with bodyLines 3, the third body line switches to Skip.
            if (++body >= m_bodyLines)
                state = State::Skip;
            break;
        case State::Skip:
            // A message file holds one message, so it ends at its first skipped line; in an mbox
            // file the skipping goes on to the next separator.
            if (!mbox)
                return finish();
            break;
        }
        more = next();
    }
    // The end of the device ends the last message.
    return finish();
}

} // namespace nettoria
