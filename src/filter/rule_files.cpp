/*
 * Reads and writes the filter's rules, which live in two INI files: a system file and a user file.
 * Loading walks one section's keys, turns "{u}" back into "=", and adds each key as an entry of a
 * ListaRegole; keys from the system file get the system prefix. Saving runs the other way: the
 * prefix picks the file and ruleKey encodes the key. Check states and hit counters are both stored
 * as the value of the ruleKey key, in whatever section the caller names.
 */
#include "filter/rule_files.h"

#include "core/ini_file.h"
#include "core/text.h"
#include "filter/rule_list.h"

#include <QCoreApplication>
#include <limits>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The entry's file: system rules live in the system file, all others in the user file.
const QString& fileOf(const QString& dicitura, const RuleFiles& files) {
    return ListaRegole::isSystemRule(dicitura) ? files.sFileRegole : files.sFileUtente;
}

// Adds one entry for each key of `section` in `iniFile`; `withValueOnly` skips keys whose
// value is empty.
void aggiungiChiavi(const QString& iniFile, const QString& section, const QString& prefix,
                    ListaRegole& lista, bool withValueOnly) {
    // ProssimaChiave is called with this listing until it returns false, and each call gives one
    // key and its value.
    QString list = LeggiSezione(iniFile, section);
    QString key;
    QString value;
    while (ProssimaChiave(iniFile, section, list, key, value)) {
        if (withValueOnly && value.isEmpty())
            continue;
        // The key is copied before "{u}" becomes "=", which undoes ruleKey; for example, key
        // "a{u}b" with prefix "#  " gives entry "#  a=b". add returns the sorted row, and the next
        // line needs that row.
        const int row = lista.add(prefix + QString(key).replace(u"{u}"_s, u"="_s));
        // add creates entries unchecked, so only checked values need a call; setAttiva also emits
        // itemCheck for each one.
        if (isCheckedValue(value))
            lista.setAttiva(row, true);
    }
}

} // namespace

bool isCheckedValue(const QString& value) {
    return QString::compare(value, u"0"_s, Qt::CaseSensitive) > 0;
}

void LeggiRegole(const QString& iniFile, const QString& section, const QString& prefix,
                 ListaRegole& lista) {
    aggiungiChiavi(iniFile, section, prefix, lista, false);
    // Lets pending events run after each section, so the status shown before a list can be painted
    // during a long load.
    QCoreApplication::processEvents();
}

void loadRuleLists(RuleLists& lists, const RuleFiles& files,
                   const std::function<void(const QString&)>& status) {
    const struct {
        QString status;
        ListaRegole& list;
        bool system;
    } loads[] = {
        {u"Lettura regole mittente..."_s, lists.lstFrom, true},
        {u"Lettura regole dominio..."_s, lists.lstDomain, true},
        {u"Lettura regole TLD..."_s, lists.lstTLD, false},
        {u"Lettura regole testo..."_s, lists.lstTesto, true},
        {u"Lettura regole oggetto..."_s, lists.lstSubj, true},
        {u"Lettura regole mittenti amici..."_s, lists.lstFriends, false},
    };
    for (const auto& load : loads) {
        if (status)
            status(load.status);
        // LeggiRegole only adds entries, so a reload without this clear would hold every entry
        // twice.
        load.list.clear();
        // The system prefix marks these entries so that fileOf later sends their writes back to
        // the system file.
        if (load.system)
            LeggiRegole(files.sFileRegole, load.list.section(), ListaRegole::kSystemPrefix,
                        load.list);
        LeggiRegole(files.sFileUtente, load.list.section(), QString(), load.list);
    }
}

void PulisciRegole(const QString& section, const RuleFiles& files) {
    QString list = LeggiSezione(files.sFileRegole, section);
    QString key;
    QString value;
    while (ProssimaChiave(files.sFileRegole, section, list, key, value)) {
        // The empty default makes a missing key read as empty, so only keys that currently read
        // non-empty in the user file are rewritten with an empty value.
        if (!LeggiIni(section, key, QString(), files.sFileUtente).isEmpty())
            ScriviIni(section, key, QString(), files.sFileUtente);
    }
    QCoreApplication::processEvents();
}

void SeminaTLD(const QString& tldIni, const RuleFiles& files) {
    const QString section = u"TLD"_s;
    QString list = LeggiSezione(tldIni, section);
    QString key;
    QString value;
    while (ProssimaChiave(tldIni, section, list, key, value))
        ScriviIni(section, key, value, files.sFileUtente);
}

void SeminaTLDInMemoria(const QString& tldIni, ListaRegole& lista) {
    // Section "TLD" is read from tldIni instead of the user file; keys with an empty value are
    // skipped, and entries get no prefix, like user entries.
    aggiungiChiavi(tldIni, u"TLD"_s, QString(), lista, true);
}

void RegistraRegola(const QString& section, const ListaRegole& lista, int item,
                    const RuleFiles& files) {
    // An index outside the list writes nothing.
    if (item < 0 || item >= lista.count())
        return;
    const QString& dicitura = lista.dicitura(item);
    // For example, a checked "#  a=b" writes key "a{u}b" = "1" to the system file; isCheckedValue
    // reads "1" back as checked.
    ScriviIni(section, ListaRegole::ruleKey(dicitura), lista.attiva(item) ? u"1"_s : u"0"_s,
              fileOf(dicitura, files));
}

void IncrementaContatoreRegola(const QString& section, const QString& dicitura,
                               const RuleFiles& files) {
    const QString& file = fileOf(dicitura, files);
    const QString key = ListaRegole::ruleKey(dicitura);
    bool ok = false;
    // The "-1" default makes a missing key look like a stored -1, so it is left alone; trimming
    // lets " 41" parse. A stored "41" becomes "42".
    const qint32 n = LeggiIni(section, key, u"-1"_s, file).trimmed().toInt(&ok);
    // A count already at the top of its range stays there.
    if (!ok || n == -1 || n == std::numeric_limits<qint32>::max())
        return;
    ScriviIni(section, key, QString::number(n + 1), file);
}

} // namespace nettoria
