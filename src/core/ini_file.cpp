#include "core/ini_file.h"

#include "core/text.h"

#include <QFile>
#include <QSaveFile>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// Only spaces and tabs: the writer must know exactly what the reader strips.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

bool isQuoted(const QString& text) {
    return text.size() >= 2 && text.front() == u'"' && text.back() == u'"';
}

QString unquote(const QString& text) {
    return isQuoted(text) ? text.mid(1, text.size() - 2) : text;
}

// Quotes a value that the reader would otherwise change.
QString quoteIfNeeded(const QString& text) {
    if (trimBlanks(text).size() != text.size() || isQuoted(text))
        return u'"' + text + u'"';
    return text;
}

// A key is written as it is, blanks included ("Messaggi =1"), as the profile functions do:
// names match with their outer blanks ignored. Only enclosing quotes need quotes of their own.
QString keyText(const QString& key) {
    return isQuoted(trimBlanks(key)) ? u'"' + key + u'"' : key;
}

// A line break or NUL inside a name or value would split the line or the key list.
QString neutralise(QString text) {
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    }
    return text;
}

QString fold(const QString& name) {
    return name.toCaseFolded();
}

// How a key name is matched: without regard to case or to outer blanks.
QString keyFold(const QString& key) {
    return trimBlanks(key).toCaseFolded();
}

QString decodeLine(const QByteArray& raw) {
    if (raw.isValidUtf8())
        return QString::fromUtf8(raw);
    return QString::fromLatin1(raw);
}

// The header's name, or nothing when the line is not a header.
std::optional<QString> headerName(const QString& line) {
    const QString trimmed = trimBlanks(line);
    if (trimmed.size() < 2 || trimmed.front() != u'[' || trimmed.back() != u']' ||
        trimmed.contains(u'='))
        return std::nullopt;
    return trimBlanks(trimmed.mid(1, trimmed.size() - 2));
}

QString cut(const QString& text, qsizetype max) {
    if (text.size() <= max)
        return text;
    // Never leave half a surrogate pair at the end.
    const qsizetype n = text.at(max - 1).isHighSurrogate() ? max - 1 : max;
    return text.left(n);
}

constexpr QByteArrayView kBom = "\xEF\xBB\xBF";

} // namespace

IniDocument IniDocument::parse(const QByteArray& bytes) {
    IniDocument doc;
    Section* section = &doc.m_sections.front();
    qsizetype start = 0;
    bool first = true;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        qsizetype stop = end;
        if (stop > start && bytes.at(stop - 1) == '\r')
            --stop;
        Line line{bytes.mid(start, stop - start), QString(), QString()};
        start = end + 1;

        QByteArrayView text(line.raw);
        if (first && text.startsWith(kBom))
            text = text.sliced(kBom.size());
        first = false;
        const QString decoded = decodeLine(text.toByteArray());

        if (const auto name = headerName(decoded)) {
            doc.m_sections.push_back(Section{neutralise(*name), line.raw, {}, {}});
            section = &doc.m_sections.back();
            continue;
        }
        const qsizetype eq = decoded.indexOf(u'=');
        if (eq >= 0) {
            line.key = neutralise(unquote(trimBlanks(decoded.left(eq))));
            if (!line.key.isEmpty())
                line.value = unquote(trimBlanks(decoded.mid(eq + 1)));
        }
        section->lines.push_back(std::move(line));
    }
    // The first header of a name wins, as does the first line of a key.
    for (qsizetype i = 1; i < qsizetype(doc.m_sections.size()); ++i)
        if (const QString name = fold(doc.m_sections[i].name); !doc.m_index.contains(name))
            doc.m_index.insert(name, i);
    for (Section& s : doc.m_sections)
        reindex(s);
    return doc;
}

void IniDocument::reindex(Section& section) {
    section.keys.clear();
    for (qsizetype i = 0; i < qsizetype(section.lines.size()); ++i) {
        const Line& line = section.lines[i];
        if (line.key.isEmpty())
            continue;
        if (const QString key = keyFold(line.key); !section.keys.contains(key))
            section.keys.insert(key, i);
    }
}

QByteArray IniDocument::serialize() const {
    QByteArray out;
    for (qsizetype i = 0; i < qsizetype(m_sections.size()); ++i) {
        const Section& s = m_sections[i];
        if (i > 0)
            out += s.headerRaw + "\r\n";
        for (const Line& line : s.lines)
            out += line.raw + "\r\n";
    }
    return out;
}

const IniDocument::Section* IniDocument::findSection(const QString& name) const {
    const auto it = m_index.constFind(fold(neutralise(name)));
    return it == m_index.cend() ? nullptr : &m_sections[*it];
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    const auto it = s->keys.constFind(keyFold(neutralise(key)));
    if (it == s->keys.cend())
        return std::nullopt;
    return s->lines[*it].value;
}

QStringList IniDocument::sections() const {
    QStringList names;
    for (qsizetype i = 1; i < qsizetype(m_sections.size()); ++i)
        names << m_sections[i].name;
    return names;
}

std::optional<QString> IniDocument::keyList(const QString& section) const {
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    QString list;
    for (const Line& line : s->lines) {
        if (!line.key.isEmpty())
            list += line.key + QChar(0);
    }
    return list;
}

bool IniDocument::setValue(const QString& sectionName, const QString& keyName,
                           const QString& valueText) {
    const QString name = neutralise(sectionName);
    const QString key = neutralise(QString(keyName).replace(u'=', u"{u}"_s));
    const QString value = neutralise(QString(valueText).replace(u'=', u"{u}"_s));
    if (trimBlanks(key).isEmpty() || name.contains(u'=') || trimBlanks(name).size() != name.size())
        return false;

    const QString foldedKey = keyFold(key);
    const auto found = m_index.constFind(fold(name));
    if (value.isEmpty()) {
        if (found == m_index.cend())
            return false;
        Section& s = m_sections[*found];
        if (!s.keys.contains(foldedKey))
            return false;
        std::erase_if(s.lines, [&](const Line& line) {
            return !line.key.isEmpty() && keyFold(line.key) == foldedKey;
        });
        reindex(s);
        return true;
    }

    // The line as a fresh parse of the file will see it.
    const auto parsedKey = [](const QString& written) { return unquote(trimBlanks(written)); };
    Line line{(keyText(key) + u'=' + quoteIfNeeded(value)).toUtf8(), parsedKey(keyText(key)),
              value};
    if (found == m_index.cend()) {
        Section s{name, (u'[' + name + u']').toUtf8(), {}, {}};
        s.keys.insert(foldedKey, 0);
        s.lines.push_back(std::move(line));
        m_sections.push_back(std::move(s));
        m_index.insert(fold(name), qsizetype(m_sections.size() - 1));
        return true;
    }
    Section& s = m_sections[*found];
    if (const auto it = s.keys.constFind(foldedKey); it != s.keys.cend()) {
        Line& old = s.lines[*it];
        if (old.value == value)
            return false;
        // The name keeps the case it was first written with.
        line.key = parsedKey(keyText(old.key));
        line.raw = (keyText(old.key) + u'=' + quoteIfNeeded(value)).toUtf8();
        old = std::move(line);
        return true;
    }
    // After the section's last line that is not blank; only blank lines move down.
    qsizetype at = qsizetype(s.lines.size());
    while (at > 0 && trimBlanks(decodeLine(s.lines[at - 1].raw)).isEmpty())
        --at;
    s.lines.insert(s.lines.begin() + at, std::move(line));
    s.keys.insert(foldedKey, at);
    return true;
}

namespace {

// What identifies one state of a file on disk.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 mtime = 0; // ns
    qint64 ctime = 0; // ns

    bool operator==(const Stamp&) const = default;
};

qint64 nanoseconds(const timespec& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Stamp stampOf(const struct stat& st) {
    return Stamp{
        true, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

qint64 now() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

// File times advance in clock ticks (a few ms), or in whole seconds on file systems that
// keep no fraction. A change made within that span of a read may leave the stamp as it was.
qint64 granularity(const Stamp& stamp) {
    return stamp.mtime % 1000000000 == 0 ? 2000000000 : 20000000;
}

struct CachedFile {
    Stamp stamp;
    qint64 verifiedAt = 0; // the clock before the content was last read or written
    size_t contentHash = 0;
    IniDocument doc;
};

QHash<QString, CachedFile>& cache() {
    static QHash<QString, CachedFile> files;
    return files;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult readFile(const QString& path, Stamp& stamp, QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    stamp = stampOf(st);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? ReadResult::Ok : ReadResult::Failed;
}

// The parsed file, re-read only when it has changed on disk since it was cached; null when
// it exists but cannot be read.
IniDocument* document(const QString& path) {
    auto& files = cache();
    struct stat st;
    Stamp current;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        current = stampOf(st);
    else if (errno != ENOENT && errno != ENOTDIR)
        return nullptr;

    auto it = files.find(path);
    if (it != files.end() && it->stamp == current &&
        (!current.exists || current.mtime < it->verifiedAt - granularity(current)))
        return &it->doc;

    const qint64 before = now();
    Stamp stamp;
    QByteArray bytes;
    switch (readFile(path, stamp, bytes)) {
    case ReadResult::Failed:
        files.remove(path);
        return nullptr;
    case ReadResult::Missing:
        it = files.insert(path, CachedFile{Stamp{}, before, 0, IniDocument()});
        return &it->doc;
    case ReadResult::Ok:
        break;
    }
    const size_t hash = qHash(bytes);
    if (it != files.end() && it->stamp.exists && it->contentHash == hash &&
        it->stamp.size == stamp.size) {
        it->stamp = stamp;
        it->verifiedAt = before;
        return &it->doc;
    }
    it = files.insert(path, CachedFile{stamp, before, hash, IniDocument::parse(bytes)});
    return &it->doc;
}

} // namespace

QString LeggiIni(const QString& section, const QString& key, const QString& fallback,
                 const QString& file) {
    const IniDocument* doc = document(file);
    if (!doc)
        return key.isEmpty() ? fallback : cut(fallback, kMaxIniValue);
    if (key.isEmpty())
        return doc->keyList(section).value_or(fallback);
    return cut(doc->value(section, key).value_or(fallback), kMaxIniValue);
}

void ScriviIni(const QString& section, const QString& key, const QString& value,
               const QString& file) {
    ScriviIni(section, {{key, value}}, file);
}

void ScriviIni(const QString& section, const QList<std::pair<QString, QString>>& values,
               const QString& file) {
    IniDocument* doc = document(file);
    if (!doc)
        return;
    bool changed = false;
    for (const auto& [key, value] : values)
        changed = doc->setValue(section, key, value) || changed;
    if (!changed)
        return;
    // From here on the cached document is ahead of the disk until the new file is in place.
    const QByteArray bytes = doc->serialize();
    const qint64 before = now();
    // Unbuffered, so that a short write (a full disk) is seen here and the file is not
    // committed; QSaveFile does not report a failure of its final flush.
    QSaveFile out(file);
    struct stat st;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        out.write(bytes) != bytes.size() || !out.commit() ||
        ::stat(QFile::encodeName(file).constData(), &st) != 0) {
        cache().remove(file);
        return;
    }
    CachedFile& cached = cache()[file];
    cached.stamp = stampOf(st);
    cached.verifiedAt = before;
    cached.contentHash = qHash(bytes);
}

QString LeggiSezione(const QString& file, const QString& section) {
    return LeggiIni(section, QString(), QString(), file);
}

bool ProssimaChiave(const QString& file, const QString& section, QString& list, QString& key,
                    QString& value) {
    key.clear();
    value.clear();
    const qsizetype nul = list.indexOf(QChar(0));
    if (nul <= 0)
        return false;
    key = list.left(nul);
    value = LeggiIni(section, key, QString(), file);
    // Removing from the front of an unshared string only moves its start: the loop stays
    // linear however long the list.
    list.remove(0, nul + 1);
    return true;
}

} // namespace nettoria
