#pragma once

#include <QString>

namespace nettoria {

class ListaRegole;

// The two rule files: the system rules that ship with the program and the user's own.
struct RuleFiles {
    QString sFileRegole;
    QString sFileUtente;
    // True while the program starts: check-state changes are not stored.
    bool bCaricamento = false;
};

// Adds the rules of `section` of `iniFile` to `lista`, each Dicitura being `prefix` and the
// decoded key; a value above "0" (by character codes) checks the entry.
void LeggiRegole(const QString& iniFile, const QString& section, const QString& prefix,
                 ListaRegole& lista);

// Removes from the user file every key of `section` that the system file also holds.
void PulisciRegole(const QString& section, const RuleFiles& files);

// Copies every key of section "TLD" of `tldIni`, with its value, into the user file.
void SeminaTLD(const QString& tldIni, const RuleFiles& files);

// Stores entry `item`'s check state ("1" or "0") in `section` of the entry's file.
void RegistraRegola(const QString& section, const ListaRegole& lista, int item,
                    const RuleFiles& files);

// Adds one hit to the rule `dicitura` of `section`; a missing key stays missing.
void IncrementaContatoreRegola(const QString& section, const QString& dicitura,
                               const RuleFiles& files);

} // namespace nettoria
