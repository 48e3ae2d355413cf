// The INI reader and writer on arbitrary files and arbitrary writes.
//
// Input: the file's bytes, optionally followed by "\0\0\0" and one write as
// "section\0key\0value" (UTF-8). Checked:
// - parsing never fails, and serialising loses no line;
// - a parsed file, written out and parsed again, reads the same;
// - a write reads back as written (with "=" as "{u}" and line breaks as blanks), through a
//   fresh parse of the written file too, and leaves every other key as it was.

#include "core/ini_file.h"
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace nettoria;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "ini_fuzz: %s\n", what);
        abort();
    }
}

QStringList names(const QString& list) {
    QStringList out = list.split(QChar(0));
    out.removeLast(); // every name is followed by a NUL
    return out;
}

// Every section's keys and values, as LeggiSezione and ProssimaChiave would give them (a
// later section of the same name is out of reach, as it is for them).
using Contents = QList<std::pair<QString, QList<std::pair<QString, QString>>>>;

Contents contents(const IniDocument& doc) {
    Contents out;
    QStringList seen;
    for (const QString& section : doc.sections()) {
        if (seen.contains(section.toCaseFolded()))
            continue;
        seen << section.toCaseFolded();
        QList<std::pair<QString, QString>> keys;
        for (const QString& key : names(doc.keyList(section).value_or(QString())))
            keys.append({key, doc.value(section, key).value_or(u"(missing)"_s)});
        out.append({section, keys});
    }
    return out;
}

QString neutralised(QString text) {
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    }
    return text;
}

QString stored(QString text) {
    return neutralised(text.replace(u'=', u"{u}"_s));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype marker = input.indexOf(QByteArrayView("\0\0\0", 3));
    const QByteArray file = marker < 0 ? input : input.left(marker);

    const IniDocument doc = IniDocument::parse(file);
    const QByteArray written = doc.serialize();
    check(written.count('\n') >= file.count('\n'), "a line was lost");
    const IniDocument again = IniDocument::parse(written);
    check(contents(again) == contents(doc), "a rewritten file reads differently");
    check(again.serialize() == written, "rewriting is not stable");

    if (marker < 0)
        return 0;
    const QList<QByteArray> parts = input.mid(marker + 3).split('\0');
    if (parts.size() != 3)
        return 0;
    const QString section = QString::fromUtf8(parts[0]);
    const QString key = QString::fromUtf8(parts[1]);
    const QString value = QString::fromUtf8(parts[2]);

    IniDocument changed = doc;
    const bool didChange = changed.setValue(section, key, value);
    const IniDocument reread = IniDocument::parse(changed.serialize());
    check(contents(reread) == contents(changed), "a written file reads differently");
    if (!didChange) {
        check(contents(changed) == contents(doc), "a refused write changed the file");
        return 0;
    }
    const QString storedKey = stored(key);
    const auto readBack = reread.value(section, storedKey);
    if (value.isEmpty()) {
        check(!readBack.has_value(), "a deleted key is still there");
    } else {
        check(readBack == stored(value), "a written value reads back differently");
        const QStringList keys = names(reread.keyList(section).value_or(QString()));
        check(std::any_of(
                  keys.cbegin(), keys.cend(),
                  [&](const QString& k) { return k.toCaseFolded() == storedKey.toCaseFolded(); }),
              "a written key is not listed");
    }

    // Every other key keeps its value; sections keep their order.
    const Contents before = contents(doc);
    const Contents after = contents(reread);
    check(after.size() >= before.size(), "a section was lost");
    const QString folded = storedKey.toCaseFolded();
    const QString foldedSection = neutralised(section).toCaseFolded();
    qsizetype target = -1;
    for (qsizetype i = 0; i < before.size() && target < 0; ++i) {
        if (before[i].first.toCaseFolded() == foldedSection)
            target = i;
    }
    for (qsizetype i = 0; i < before.size(); ++i) {
        check(after[i].first == before[i].first, "sections moved");
        QList<std::pair<QString, QString>> kept = after[i].second;
        QList<std::pair<QString, QString>> was = before[i].second;
        if (i == target) {
            const auto other = [&](const auto& entry) {
                return entry.first.toCaseFolded() == folded;
            };
            kept.removeIf(other);
            was.removeIf(other);
        }
        check(kept == was, "another key changed");
    }
    return 0;
}
