/*
 * Formats the statistics figures and gathers them for the status panel. The three formatters share
 * fixed(), which rounds half up on the decimal value and prints with the locale's decimal
 * separator but no grouping. StatusFigures applies these formatters to the counters' derived
 * ratios and pairs each resulting text with a label name.
 */
#include "stats/status_figures.h"

#include "core/text.h"
#include "stats/counters.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Keeps the decimal separator but drops thousands grouping, so 1234.5 prints as 1234.50 with no
// group mark.
QLocale withoutGrouping(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// Rounds the decimal value a person would compute: a ratio such as 401/200 lands a hair
// below the half it stands for, and halves go up rather than to the nearest even digit.
QString fixed(double value, int decimals, const QLocale& locale) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    const double lower = std::floor(scaled);
    // Trace: 401/200 = 2.005 scales to about 200.49999999999997. The gap of 0.49999999999997 lies
    // within slack of 0.5, so the value rounds to 201 and prints as 2.01. The slack grows with
    // large magnitudes.
    const double slack = std::max(1e-9, std::abs(scaled) * 1e-15);
    const double rounded = scaled - lower >= 0.5 - slack ? lower + 1 : lower;
    // The value already sits on the decimal grid, so toString's own rounding leaves the digits
    // alone.
    return withoutGrouping(locale).toString(rounded / scale, 'f', decimals);
}

} // namespace

QString FormatTwoDecimals(double value, const QLocale& locale) {
    return fixed(value, 2, locale);
}

QString FormatPercent(double ratio, const QLocale& locale) {
    return fixed(ratio * 100.0, 1, locale) + u'%';
}

QString FormatWhole(double value, const QLocale& locale) {
    return fixed(value, 0, locale);
}

QMap<QString, QString> StatusFigures(const TipoContatori& c, const ReportRules& rules,
                                     const QLocale& locale) {
    const auto n = [](qint64 value) { return QString::number(value); };
    return {
        {u"lblUltimoReset"_s, c.UltimoReset},
        {u"lblSessioni"_s, n(c.Sessioni)},
        {u"lblMessaggi"_s, n(c.Messaggi)},
        {u"lblMediaMsg"_s, FormatTwoDecimals(messagesPerSession(c), locale)},
        {u"lblSpam"_s, n(c.Spam)},
        {u"lblPercentuale"_s, FormatPercent(spamShare(c), locale)},
        {u"lblSpamNonRiconosciuti"_s, n(c.Missed)},
        {u"lblEfficienza"_s, FormatPercent(Efficienza(c), locale)},
        {u"lblMittente"_s, n(c.Mittente)},
        {u"lblMittVuoto"_s, n(c.MittVuoto)},
        {u"lblDestVuoto"_s, n(c.DestVuoto)},
        {u"lblDestMitt"_s, n(c.DestMitt)},
        {u"lblOggetto"_s, n(c.Oggetto)},
        {u"lblOggVuoto"_s, n(c.OggVuoto)},
        {u"lblDominio"_s, n(c.Dominio)},
        {u"lblTLD"_s, n(c.TLD)},
        {u"lblTesto"_s, n(c.Testo)},
        {u"lblStatistico"_s, n(c.Statistico)},
        {u"lblTenuti"_s, n(c.Tenuti)},
        {u"lblRuleVersion"_s, rules.versione},
        {u"lblRuleFrom"_s, n(rules.mittenti)},
        {u"lblRuleSubj"_s, n(rules.oggetti)},
        {u"lblRuleDomain"_s, n(rules.dominii)},
    };
}

} // namespace nettoria
