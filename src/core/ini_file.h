#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// The settings store: INI files with profile semantics. Section and key names match
// without regard to case, key names also with their outer blanks ignored; an empty value
// removes a key; new keys go to the end of their section. Files are UTF-8 with CR LF line
// ends. Writes replace the file atomically, and parsed files are cached until they change
// on disk.
namespace nettoria {

// Longest value LeggiIni returns.
inline constexpr qsizetype kMaxIniValue = 4095;

// One value, cut to 4095 characters; `fallback` when the file, section or key is missing or
// the file cannot be read. With an empty `key`: every key name of the section in file
// order, each followed by a NUL.
QString LeggiIni(const QString& section, const QString& key, const QString& fallback,
                 const QString& file);

// Writes one value ("=" in key and value stored as "{u}"), or removes the key when `value`
// is empty. Creates the file and the section when needed. Reports nothing: a write that
// fails leaves the file as it was. A CR, LF or NUL in a name or value is stored as a
// blank; an empty key, or a section name that cannot stand in a header (leading or
// trailing blanks, "="), is not written. A key is written as given, outer blanks included.
void ScriviIni(const QString& section, const QString& key, const QString& value,
               const QString& file);
// Several keys of one section (key, value), in order, with one rewrite of the file.
void ScriviIni(const QString& section, const QList<std::pair<QString, QString>>& values,
               const QString& file);

// The key names of `section`, each followed by a NUL.
QString LeggiSezione(const QString& file, const QString& section);

// Takes the first name off `list` and reads its value. False, with `key` and `value` empty
// and `list` unchanged, when no name is left.
bool ProssimaChiave(const QString& file, const QString& section, QString& list, QString& key,
                    QString& value);

// One parsed INI file, as the procedures above see it.
//
// Lines:
// - a header is a line that, without its outer blanks, begins with "[", ends with "]" and
//   holds no "=" (so a key such as "[SPAM]" on a "key=value" line stays a key);
// - a key line holds "="; the key is the text before the first "=", the value the rest,
//   both without outer blanks (spaces and tabs), and then without one pair of enclosing
//   double quotes. The writer quotes a value that would otherwise lose its outer blanks or
//   its own enclosing quotes, and a key only for its own enclosing quotes: a key's outer
//   blanks never matter, so "Messaggi " is written plainly as `Messaggi =1`;
// - any other line (comments, blank lines) is kept as it is but means nothing.
// ";" has no special meaning. Untouched lines keep their bytes when the file is rewritten;
// a line that is not valid UTF-8 is read as Latin-1.
class IniDocument {
public:
    static IniDocument parse(const QByteArray& bytes);
    QByteArray serialize() const;

    // The stored value, or nothing when the section or key does not exist.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // Every key name of the section in file order, each followed by a NUL; nothing when the
    // section does not exist.
    std::optional<QString> keyList(const QString& section) const;
    // The section names in file order.
    QStringList sections() const;
    // ScriviIni on the parsed file. True when the document changed.
    bool setValue(const QString& section, const QString& key, const QString& value);

private:
    struct Line {
        QByteArray raw; // the bytes of the line, without its end
        QString key;    // empty unless this is a key line
        QString value;
    };
    struct Section {
        QString name;
        QByteArray headerRaw;
        std::vector<Line> lines;
        QHash<QString, qsizetype> keys; // case-folded key -> first line holding it
    };

    const Section* findSection(const QString& name) const;
    static void reindex(Section& section);

    // [0] holds the lines before the first header and has no name.
    std::vector<Section> m_sections{1};
    QHash<QString, qsizetype> m_index; // case-folded section name -> first such section
};

} // namespace nettoria
