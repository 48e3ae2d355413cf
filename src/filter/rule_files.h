#pragma once

#include <QString>
#include <functional>

namespace nettoria {

class ListaRegole;
struct RuleLists;

// The two rule files: the system rules that ship with the program and the user's own.
struct RuleFiles {
    QString sFileRegole;
    QString sFileUtente;
};

// A stored value checks its rule when it comes after "0" by character codes: "1", "00",
// "5" do; "0", "", "-1", " 1" do not.
bool isCheckedValue(const QString& value);

// Adds the rules of `section` of `iniFile` to `lista`, each Dicitura being `prefix` and the
// decoded key; a value above "0" (by character codes) checks the entry.
void LeggiRegole(const QString& iniFile, const QString& section, const QString& prefix,
                 ListaRegole& lista);

// Clears the six lists and fills them from the two files, in the start-up order: system
// then user rules for From, Domain, Body and Subject; user rules only for TLD and Friends.
// `status` (when set) is told "Lettura regole ..." before each list.
void loadRuleLists(RuleLists& lists, const RuleFiles& files,
                   const std::function<void(const QString&)>& status = {});

// Removes from the user file every key of `section` that the system file also holds.
void PulisciRegole(const QString& section, const RuleFiles& files);

// Copies every key of section "TLD" of `tldIni`, with its value, into the user file (a key
// with an empty value is not copied).
void SeminaTLD(const QString& tldIni, const RuleFiles& files);

// What SeminaTLD followed by loading the TLD list would give, without writing the user
// file: adds the keys of `tldIni` that have a value to `lista`.
void SeminaTLDInMemoria(const QString& tldIni, ListaRegole& lista);

// Stores entry `item`'s check state ("1" or "0") in `section` of the entry's file.
void RegistraRegola(const QString& section, const ListaRegole& lista, int item,
                    const RuleFiles& files);

// Adds one hit to the rule `dicitura` of `section` in the entry's file. A missing key, a
// stored "-1" and a value that is not a 32-bit number are left as they are.
void IncrementaContatoreRegola(const QString& section, const QString& dicitura,
                               const RuleFiles& files);

} // namespace nettoria
