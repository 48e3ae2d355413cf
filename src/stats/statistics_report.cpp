/*
 * Turns the counters into a report, either a block of labelled text lines or one CSV row, and
 * writes it to a file. statisticsText and csvLine only build strings. SalvaStatistiche picks one
 * of them by format and opens the file either truncated or for appending. It prepends the CSV
 * header when the file is new or rewritten, then writes the result as UTF-8.
 */
#include "stats/statistics_report.h"

#include "core/italian_locale.h"
#include "core/text.h"
#include "core/version.h"
#include "stats/counters.h"
#include "stats/status_figures.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The maker's page, named in the credit line.
const QString kPaginaWeb = u"https://nettoria.example.org/nettoria/"_s;

// Every line, the last one included, ends with CR LF, so reports appended to one file stay apart.
const QString kCrLf = u"\r\n"_s;

QString trattini() {
    return QString(60, u'-');
}

QString dataBreve(const QDate& date) {
    return ItalianLocale().toString(date, QLocale::ShortFormat);
}

// Takes qint64 so counters and rule counts of any integer type print alike.
QString n(qint64 value) {
    return QString::number(value);
}

} // namespace

QString statisticsText(const TipoContatori& c, const ReportRules& rules, const QDate& oggi) {
    // Each reason's share of the nine-reason sum: Mittente 30 out of a sum of 120 gives " (25.0%)"
    // with the locale's decimal separator.
    const auto quota = [&c](qint32 motivo) -> QString {
        return u" ("_s + FormatPercent(QuotaMotivo(c, motivo)) + u')';
    };
    // Below one session the average reads a bare "0" instead of a figure with two decimals.
    const QString mediaMsg = c.Sessioni < 1 ? u"0"_s : FormatTwoDecimals(messagesPerSession(c));
    // In the version line, minor is zero-padded to two digits and revision to three, so minor 5
    // and revision 7 print as ".05.007", followed by a blank and the build character.
    const QStringList righe = {
        trattini(),
        u"STATISTICHE ANTI-SPAM"_s,
        u"Nettoria "_s + n(version::kMajor) + u'.' +
            u"%1"_s.arg(version::kMinor, 2, 10, QChar(u'0')) + u'.' +
            u"%1"_s.arg(version::kRevision, 3, 10, QChar(u'0')) + u' ' +
            QChar::fromLatin1(version::kBuild),
        u"Filtro anti-spam gratuito - "_s + kPaginaWeb,
        trattini(),
        u"Versione regole: "_s + rules.versione,
        u"Mittenti bloccati: "_s + n(rules.mittenti),
        u"Oggetti bloccati: "_s + n(rules.oggetti),
        u"Dominii bloccati: "_s + n(rules.dominii),
        trattini(),
        u"Statistiche dal: "_s + c.UltimoReset + u" al " + dataBreve(oggi),
        u"Numero di sessioni: "_s + n(c.Sessioni),
        u"Totale messaggi: "_s + n(c.Messaggi) + u" (" + mediaMsg + u" messaggi per sessione)",
        u"Totale messaggi spam: "_s + n(c.Spam) + u" (" + FormatPercent(spamShare(c)) + u')',
        u"Spam non riconosciuto: "_s + n(c.Missed),
        u"EFFICIENZA: "_s + FormatPercent(Efficienza(c)),
        QString(),
        u"DETTAGLIO MESSAGGI:"_s,
        u"Mittente indesiderato: "_s + n(c.Mittente) + quota(c.Mittente),
        u"Mittente vuoto: "_s + n(c.MittVuoto) + quota(c.MittVuoto),
        u"Destinatario vuoto: "_s + n(c.DestVuoto) + quota(c.DestVuoto),
        u"Destinatario=Mittente: "_s + n(c.DestMitt) + quota(c.DestMitt),
        u"Oggetto indesiderato: "_s + n(c.Oggetto) + quota(c.Oggetto),
        u"Oggetto vuoto: "_s + n(c.OggVuoto) + quota(c.OggVuoto),
        u"Dominio indesiderato: "_s + n(c.Dominio) + quota(c.Dominio),
        u"TLD indesiderato: "_s + n(c.TLD) + quota(c.TLD),
        u"Testo indesiderato: "_s + n(c.Testo) + quota(c.Testo),
        u"Mittenti affidabili: "_s + n(c.Amici),
        u"Filtro statistico: "_s + n(c.Statistico),
        u"Tenuti dal filtro statistico: "_s + n(c.Tenuti),
    };
    return righe.join(kCrLf) + kCrLf;
}

// The column order must match csvLine's values one for one; here Amici comes before Testo, unlike
// in the text report.
QString IntestazioneCsv() {
    return u"Dal,Al,Sessioni,Messaggi,Spam,Non ricon.,Efficienza,Mittente,Mitt. vuoto,"
           u"Dest. vuoto,Dest=Mitt,Oggetto,Ogg. vuoto,Dominio,TLD,Amici,Testo,Statistico,Tenuti"_s +
           kCrLf;
}

// The start date is the stored text as is and the end date is the locale's short form. Efficiency
// is written as a whole percentage without the sign, so 0.904 becomes 90.
QString csvLine(const TipoContatori& c, const QDate& oggi) {
    const QStringList valori = {
        c.UltimoReset,
        dataBreve(oggi),
        n(c.Sessioni),
        n(c.Messaggi),
        n(c.Spam),
        n(c.Missed),
        FormatWhole(Efficienza(c) * 100.0),
        n(c.Mittente),
        n(c.MittVuoto),
        n(c.DestVuoto),
        n(c.DestMitt),
        n(c.Oggetto),
        n(c.OggVuoto),
        n(c.Dominio),
        n(c.TLD),
        n(c.Amici),
        n(c.Testo),
        n(c.Statistico),
        n(c.Tenuti),
    };
    QString riga;
    for (const QString& valore : valori)
        riga += valore + u',';
    return riga + kCrLf;
}

bool SalvaStatistiche(const QString& sFile, int formato, bool sovrascrivi, const TipoContatori& c,
                      const ReportRules& rules, const QDate& oggi) {
    if (formato != 0 && formato != 1)
        return false;
    QFile file(sFile + (formato == 0 ? u".txt"_s : u".csv"_s));
    // Decided before opening, because opening for writing creates the file and exists() would then
    // always be true.
    const bool intestazione = sovrascrivi || !file.exists();
    if (!file.open(sovrascrivi ? QIODevice::WriteOnly | QIODevice::Truncate
                               : QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QString testo;
    if (formato == 0)
        testo = statisticsText(c, rules, oggi);
    else
        testo = (intestazione ? IntestazioneCsv() : QString()) + csvLine(c, oggi);
    const QByteArray bytes = testo.toUtf8();
    // A short write counts as a failure.
    const bool scritto = file.write(bytes) == bytes.size();
    // Closing flushes the buffer, so error() is checked after close to catch a failure during the
    // flush as well.
    file.close();
    return scritto && file.error() == QFileDevice::NoError;
}

} // namespace nettoria
