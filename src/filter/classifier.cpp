#include "filter/classifier.h"

#include "core/activity_log.h"
#include "core/italian_locale.h"
#include "core/options.h"
#include "core/text.h"
#include "filter/header_fields.h"
#include "filter/header_pass.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "platform/address_book.h"
#include "stats/counters.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Reads a message line by line (LF or CR LF ends, the end taken off) in large chunks: a
// QIODevice's own line reading goes byte by byte on unbuffered devices.
class LineReader {
public:
    explicit LineReader(QIODevice& device) : m_device(device) {}

    bool next(QByteArray& line) {
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n', m_scan);
            if (end >= 0) {
                take(line, end, end + 1);
                return true;
            }
            m_scan = m_buffer.size();
            if (!fill()) {
                if (m_begin >= m_buffer.size())
                    return false;
                take(line, m_buffer.size(), m_buffer.size());
                return true;
            }
        }
    }

private:
    static constexpr qint64 kChunk = 64 * 1024;

    void take(QByteArray& line, qsizetype end, qsizetype next) {
        qsizetype stop = end;
        if (stop > m_begin && m_buffer[stop - 1] == '\r')
            --stop;
        line = m_buffer.sliced(m_begin, stop - m_begin);
        m_begin = m_scan = next;
    }
    // More bytes after what is unread; false at the end of the device.
    bool fill() {
        m_buffer.remove(0, m_begin);
        m_scan -= m_begin;
        m_begin = 0;
        // A file is read no further than its end: a 64 KiB array for a message of a few
        // hundred bytes, made and freed for every message, costs more than judging it.
        const qint64 left = m_device.isSequential() ? kChunk : m_device.size() - m_device.pos();
        if (left <= 0)
            return false;
        const QByteArray chunk = m_device.read(std::min(kChunk, left));
        if (chunk.isEmpty())
            return false;
        m_buffer.append(chunk);
        return true;
    }

    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_begin = 0; // the start of the next line
    qsizetype m_scan = 0;  // where the search for its end goes on
};

// The most of a message file that the learned filter reads (the scan's file holds the
// header and at most 512 body lines).
constexpr qint64 kMaxLearnedMessage = 4 * 1024 * 1024;

// A score as the log shows it: three decimals in the user's format, cut rather than rounded
// so that only a certainty reads 1.
QString ScoreText(double score) {
    return ItalianLocale().toString(std::floor(score * 1000.0) / 1000.0, 'f', 3);
}

// The reasons found so far for one message. Their counters grow when the verdict is
// settled (a verdict of the built-in heuristics alone may still be overruled); the rules'
// hit counts at once.
class Verdict {
public:
    Verdict(bool updateCounters, const RuleFiles& files)
        : m_update(updateCounters), m_files(files) {}

    // A reason of a built-in heuristic, which the learned filter may overrule.
    void reason(const QString& line, qint32& counter) { add(line, counter, true); }
    // A reason that is not a guess: the Badtrans worm's mark, the learned filter's score.
    void firmReason(const QString& line, qint32& counter) { add(line, counter, false); }
    // A reason that names the entry `row` of `list`: its hit count grows too.
    void ruleReason(const QString& before, const ListaRegole& list, int row, const QString& after,
                    qint32& counter) {
        const QString& dicitura = list.dicitura(row);
        add(before + dicitura + after, counter, false);
        if (m_update)
            IncrementaContatoreRegola(list.section(), dicitura, m_files);
    }

    bool spam() const { return !m_report.isEmpty(); }
    // Every reason found is a built-in heuristic's.
    bool heuristicsOnly() const { return spam() && m_heuristicsOnly; }
    const QString& report() const { return m_report; }
    // The reasons are dropped: the message is kept.
    void overrule() {
        m_report.clear();
        m_counters.clear();
    }
    // The counters of the reasons grow.
    void settle() {
        if (m_update) {
            for (qint32* counter : m_counters)
                Incrementa(*counter);
        }
        m_counters.clear();
    }

private:
    void add(const QString& line, qint32& counter, bool heuristic) {
        m_report += line + u"\r\n";
        m_heuristicsOnly = m_heuristicsOnly && heuristic;
        m_counters.push_back(&counter);
    }

    bool m_update;
    const RuleFiles& m_files;
    QString m_report;
    bool m_heuristicsOnly = true;
    std::vector<qint32*> m_counters;
};

} // namespace

Classifier::Classifier(const Options& options, RuleLists& lists, const RuleFiles& files,
                       TipoContatori& counters)
    : m_options(options), m_lists(lists), m_files(files), m_contatori(counters) {}

void Classifier::setAddressBook(AddressBook* book, int lVociRubrica) {
    m_rubrica = book;
    m_lVociRubrica = lVociRubrica;
}

void Classifier::openLearning(const QString& folder) {
    if (!m_learned.open(folder))
        ScriviLog(0, u"ERRORE: filtro statistico non disponibile ("_s + m_learned.store().error() +
                         u')');
}

bool Classifier::IsWormVirus(const QByteArray& sFromAddress, const QByteArray& sSubject) {
    const QByteArrayView subject = TrimBlanks(sSubject);
    return sFromAddress.startsWith('_') && subject.size() >= 3 &&
           AsciiLower(subject.first(3)) == "re:";
}

bool Classifier::MessaggioSPAM(const QString& sFile, bool updateCounters, QString& sReport,
                               QByteArray& sFrom, QByteArray& sTo, QByteArray& sSubject) {
    sReport.clear();
    sFrom.clear();
    sTo.clear();
    sSubject.clear();
    if (!QFileInfo::exists(sFile)) {
        sReport = u"ERRORE: file '"_s + sFile + u"' non trovato!\r\n";
        return false;
    }
    QFile file(sFile);
    // A message that cannot be read is never judged spam: it would be deleted unseen.
    if (QFileInfo(sFile).isDir() || !file.open(QIODevice::ReadOnly)) {
        sReport = u"Errore di accesso al file\r\n"_s;
        return false;
    }
    return classify(file, updateCounters, sReport, sFrom, sTo, sSubject);
}

bool Classifier::classify(QIODevice& message, bool updateCounters, QString& sReport,
                          QByteArray& sFrom, QByteArray& sTo, QByteArray& sSubject) {
    sReport.clear();
    sFrom.clear();
    sTo.clear();
    sSubject.clear();
    m_lastScore = -1.0;
    const Options& o = m_options;
    RuleLists& l = m_lists;
    TipoContatori& c = m_contatori;
    Verdict verdict(updateCounters, m_files);

    // Received lines are judged as they are read; at most one of them gives a reason.
    bool hostReason = false;
    const auto hostCheck = [&](const HostRicevuto& hosts) {
        if (hostReason)
            return;
        if (hosts.tipo == HostRicevuto::Tipo::By) {
            if (o.chkTLD() && CercaRegolaInCoda(hosts.byHost, l.lstTLD)) {
                verdict.ruleReason(u"Ricevuto tramite TLD "_s, l.lstTLD, l.lstTLD.Corrente(),
                                   u" indesiderato"_s, c.TLD);
                hostReason = true;
            } else if (o.chkDomain() && CercaRegolaInCoda(hosts.byHost, l.lstDomain)) {
                verdict.ruleReason(u"Ricevuto da dominio '"_s, l.lstDomain, l.lstDomain.Corrente(),
                                   u"' indesiderato"_s, c.Dominio);
                hostReason = true;
            }
        } else if (o.chkDomain()) {
            int found = -1;
            if (CercaRegolaInCoda(hosts.fromHost, l.lstDomain))
                found = l.lstDomain.Corrente();
            if (!hosts.helo.isEmpty() && CercaRegolaInCoda(hosts.helo, l.lstDomain))
                found = l.lstDomain.Corrente();
            if (found >= 0) {
                verdict.ruleReason(u"Ricevuto da dominio '"_s, l.lstDomain, found,
                                   u"' indesiderato"_s, c.Dominio);
                hostReason = true;
            }
        }
    };

    HeaderPass header(hostCheck);
    LineReader reader(message);
    QByteArray line;
    while (reader.next(line) && header.feed(line)) {
    }
    sFrom = header.sFrom();
    sTo = header.sTo();
    sSubject = header.sSubject();
    const QByteArray& returnPath = header.returnPath();
    const QByteArray sender = sFrom.isEmpty() ? QByteArray() : EstraiIndirizzo(sFrom);

    // Friends: the friends list, then the address book.
    bool friendly = false;
    QString description;
    if (!sFrom.isEmpty()) {
        if (CercaRegolaNelTesto(sFrom, l.lstFriends)) {
            friendly = true;
            description = l.lstFriends.dicitura(l.lstFriends.Corrente()) + u" amico (";
        } else if (m_lVociRubrica >= 1 && m_rubrica && !sender.isEmpty() && o.chkRubrica() &&
                   m_rubrica->SelectByEmail(QString::fromUtf8(sender)) != 0) {
            friendly = true;
            description = m_rubrica->GetValue(u"name"_s) + u" in rubrica (";
        }
    }

    bool hasText = false; // a body line that is not empty
    if (!friendly) {
        while (reader.next(line)) {
            hasText = hasText || !line.isEmpty();
            if (CercaRegolaNelTesto(line, l.lstTesto))
                verdict.ruleReason(u"Testo indesiderato ("_s, l.lstTesto, l.lstTesto.Corrente(),
                                   u")"_s, c.Testo);
        }
    }

    if (friendly && o.chkVirus() && IsWormVirus(sender, sSubject))
        friendly = false;

    if (friendly) {
        verdict.settle(); // the Received lines' reasons are counted all the same
        if (o.chkRegistraAmici())
            ScriviLog(2, description + QString::fromUtf8(sSubject) + u')');
        sReport.clear();
        if (updateCounters)
            Incrementa(c.Amici);
        return false;
    }

    if (o.chkNoFrom() && !IndirizzoValido(sender))
        verdict.reason(u"Mittente non specificato o non valido"_s, c.MittVuoto);

    if (o.chkFrom()) {
        if (o.chkVirus() && IsWormVirus(sender, sSubject))
            verdict.firmReason(u"E-mail virus classe 'Badtrans'!"_s, c.MittVuoto);
        if (CercaRegolaNelTesto(sFrom, l.lstFrom))
            verdict.ruleReason(u"Mittente '"_s, l.lstFrom, l.lstFrom.Corrente(),
                               u"' indesiderato"_s, c.Mittente);
        if (CercaRegolaNelTesto(returnPath, l.lstFrom))
            verdict.ruleReason(u"Mittente '"_s, l.lstFrom, l.lstFrom.Corrente(),
                               u"' indesiderato (return path)"_s, c.Mittente);
    }

    if (o.chkDomain()) {
        if (CercaRegolaNelTesto(EstraiDominio(sFrom), l.lstDomain))
            verdict.ruleReason(u"Dominio '"_s, l.lstDomain, l.lstDomain.Corrente(),
                               u"' indesiderato"_s, c.Dominio);
        if (CercaRegolaNelTesto(EstraiDominio(returnPath), l.lstDomain))
            verdict.ruleReason(u"Dominio '"_s, l.lstDomain, l.lstDomain.Corrente(),
                               u"' indesiderato (return path)"_s, c.Dominio);
    }

    if (o.chkTLD()) {
        if (CercaRegolaInCoda(sFrom, l.lstTLD))
            verdict.ruleReason(u"Mittente da TLD "_s, l.lstTLD, l.lstTLD.Corrente(),
                               u" indesiderato"_s, c.TLD);
        const QByteArray domain = EstraiDominio(returnPath);
        if (CercaRegolaInCoda(domain.right(3), l.lstTLD))
            verdict.ruleReason(u"Mittente da TLD "_s, l.lstTLD, l.lstTLD.Corrente(),
                               u" indesiderato (return path)"_s, c.TLD);
    }

    // Recipient by recipient; an empty element ends the list.
    int plausible = 0;
    int emptyGroups = 0;
    int elements = 0;
    QByteArrayView recipients = sTo;
    for (QByteArray element = ProssimoDestinatario(recipients); !element.isEmpty();
         element = ProssimoDestinatario(recipients)) {
        ++elements;
        emptyGroups += IsEmptyGroup(element);
        if (o.chkSelf() && EstraiIndirizzo(element) == sender)
            verdict.reason(u"Destinatario uguale al mittente"_s, c.DestMitt);
        if (o.chkFrom() && CercaRegolaNelTesto(element, l.lstFrom))
            verdict.ruleReason(u"Destinatario uguale ad un mittente indesiderato ('"_s, l.lstFrom,
                               l.lstFrom.Corrente(), u"')"_s, c.Mittente);
        if (o.chkDomain() && CercaRegolaNelTesto(EstraiDominio(element), l.lstDomain))
            verdict.ruleReason(u"Destinatario appartenente al dominio '"_s, l.lstDomain,
                               l.lstDomain.Corrente(), u"' indesiderato"_s, c.Dominio);
        if (IndirizzoValido(element))
            ++plausible;
    }

    // A message that names no recipient at all was sent to hidden (Bcc) recipients, as mail
    // to a list or a group often is, and so was one whose recipient fields hold only empty
    // groups ("undisclosed-recipients:;"), as mail systems write them then: only a recipient
    // field that names nobody plausible in another way is a spammer's.
    const bool hidden = elements > 0 && emptyGroups == elements;
    if (o.chkNoTo() && plausible == 0 && header.namesRecipients() && !hidden)
        verdict.reason(u"Destinatario non specificato o non valido"_s, c.DestVuoto);
    if (o.chkMaxDest() && plausible > o.vscMaxDest())
        verdict.reason(u"Troppi destinatari (chain letter?)"_s, c.DestVuoto);
    if (o.chkNoSubj() && TrimBlanks(sSubject).isEmpty())
        verdict.reason(u"Oggetto non presente"_s, c.OggVuoto);
    if (o.chkSubjSpaces() && OggettoNonValido(sSubject))
        verdict.reason(u"Oggetto con troppi spazi o caratteri non ammessi"_s, c.Oggetto);
    if (o.chkSubj() && CercaRegolaNelTesto(CompattaSpazi(sSubject), l.lstSubj))
        verdict.ruleReason(u"Oggetto '"_s, l.lstSubj, l.lstSubj.Corrente(), u"' indesiderato"_s,
                           c.Oggetto);

    // The learned filter, reading the message again from its start: it judges what the other
    // tests let through, and has the last word on a verdict of the built-in heuristics alone
    // when it finds the message legitimate. A heuristic is a guess that legitimate mail
    // meets too (a list's copy sent to its own address, hidden recipients): it decides only
    // what the filter is unsure of.
    if ((!verdict.spam() || verdict.heuristicsOnly()) && o.chkLearn() && m_learned.ready() &&
        !message.isSequential() && message.seek(0)) {
        const double cutoff = m_learned.cutoffFor(
            o.learnCutoff() >= 0 ? o.learnCutoff() : LearnedFilter::kDefaultCutoff);
        const LearnedFilter::Scores scores =
            m_learned.judge(message.read(kMaxLearnedMessage), hasText);
        m_lastScore = scores.spam();
        if (!verdict.spam() && scores.spam() >= cutoff) {
            verdict.firmReason(u"Filtro statistico ("_s + ScoreText(scores.spam()) + u')',
                               c.Statistico);
        } else if (verdict.spam() && scores.legitimate() < LearnedFilter::kLegitimateBelow) {
            m_lastScore = scores.legitimate();
            ScriviLog(1, u"Messaggio tenuto: il filtro statistico ("_s +
                             ScoreText(scores.legitimate()) + u") lo giudica legittimo contro \"" +
                             verdict.report().trimmed().replace(u"\r\n"_s, u"; "_s) + u"\" (" +
                             QString::fromUtf8(sSubject).trimmed() + u')');
            verdict.overrule();
            if (updateCounters)
                Incrementa(c.Tenuti);
        }
    }
    verdict.settle();

    sReport = verdict.report();
    return verdict.spam();
}

} // namespace nettoria
