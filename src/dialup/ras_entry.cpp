/*
 * Converts a phone-book entry to and from the pipe-separated string it is stored under, and gives
 * the settings key for an entry's name.
 */
#include "dialup/ras_entry.h"

#include "core/text.h"

using namespace Qt::StringLiterals;

namespace nettoria {

VoceRAS entryFromValue(const QString& nome, QString value, const QString& decimalPoint) {
    const QString separator = u"|"_s;
    // Each call reads the next field as an amount; a field that Currency::parse rejects becomes
    // Currency().
    const auto amount = [&] {
        return Currency::parse(EstraiParte(value, separator, QString()), decimalPoint)
            .value_or(Currency());
    };
    VoceRAS voce;
    voce.Nome = nome;
    voce.SMTP = EstraiParte(value, separator, QString());
    voce.CostoRisposta = amount();
    voce.CostoMinutoPunta = amount();
    voce.CostoMinutoRidotta = amount();
    // The stored value holds the reduced start before the normal start, so these two reads stay in
    // this order; entryValue writes them the same way.
    voce.OraInizioRidotta = EstraiParte(value, separator, QString());
    voce.OraInizioPunta = EstraiParte(value, separator, QString());
    return voce;
}

QString entryValue(const VoceRAS& voce) {
    return voce.SMTP + u'|' + voce.CostoRisposta.toPlainText() + u'|' +
           voce.CostoMinutoPunta.toPlainText() + u'|' + voce.CostoMinutoRidotta.toPlainText() +
           u'|' + voce.OraInizioRidotta + u'|' + voce.OraInizioPunta;
}

QString rasKey(const QString& nome) {
    // Every "=" is replaced, so "a=b" becomes the key "a{u}b".
    return QString(nome).replace(u'=', u"{u}"_s);
}

} // namespace nettoria
