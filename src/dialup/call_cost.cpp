/*
 * Prices a dial-up call from the rates of its entry and formats it as a line of the monthly costs
 * file. priceCall chooses the rate by the end time, csvTime and csvField shape the fields, and
 * costsLine joins them into one CR LF line.
 */
#include "dialup/call_cost.h"

#include "core/text.h"

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

QString csvTime(const QDateTime& when) {
    return when.toString(u"dd/MM/yyyy HH:mm:ss"_s);
}

QString csvField(const QString& text) {
    // Only a name with a comma, a double quote or a line break is quoted.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace

CallCost priceCall(const VoceRAS& voce, const QDateTime& start, const QDateTime& end) {
    CallCost result;
    result.seconds = start.secsTo(end);
    // "HH:mm" is zero-padded, so text order equals time order. With OraInizioPunta "08:00" and
    // OraInizioRidotta "18:30", an end at 18:29 is normal and 18:30 is reduced. When
    // OraInizioPunta is not earlier than OraInizioRidotta, no time is normal.
    const QString t = end.toString(u"HH:mm"_s);
    const bool normal = t >= voce.OraInizioPunta && t < voce.OraInizioRidotta;
    const Currency perMinute = normal ? voce.CostoMinutoPunta : voce.CostoMinutoRidotta;
    const Currency perSecond = perMinute.dividedBy(60);
    // The answer charge is added once, whatever the duration.
    result.cost = voce.CostoRisposta + perSecond * result.seconds;
    result.costText = result.cost.toCentsText();
    return result;
}

QString costsFileName(const QDateTime& when) {
    return u"costs"_s + when.toString(u"yyMM"_s) + u".csv";
}

QByteArray costsLine(const QDateTime& start, const QDateTime& end, const QString& nome,
                     const CallCost& cost) {
    const QString line = csvTime(start) + u',' + csvTime(end) + u',' + csvField(nome) + u',' +
                         QString::number(cost.seconds) + u",\"" + cost.costText + u"\"\r\n";
    return line.toUtf8();
}

} // namespace nettoria
