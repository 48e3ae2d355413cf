/*
 * Analyses a message file that the user saved after a spam got through. It reads the headers into
 * sender, recipient, subject and a list of hosts, and takes a bounded number of body lines. It
 * then archives the file, counts it as missed and gives it to the learned filter. Results are left
 * in public fields that listeners read after fieldsChanged. The cmdAdd handlers offer those fields
 * as starting text for new rules through one shared add routine, which prompts, normalises,
 * refuses duplicates and reports. FileArchiviato links Analizza to cmdVisualizza, which opens the
 * archived copy.
 */
#include "filter/spam_analysis.h"

#include "core/activity_log.h"
#include "core/options.h"
#include "core/program_folder.h"
#include "core/ui_port.h"
#include "filter/learned_filter.h"
#include "filter/rule_editor.h"
#include "filter/rule_list.h"
#include "stats/counters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

const QString kCrLf = u"\r\n"_s;

// A message file's lines, whatever their ends (CR LF, LF or CR); a line that is not valid
// UTF-8 is read as Latin-1.
QStringList readLines(const QByteArray& bytes) {
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        // A line runs up to the next CR or LF, or up to the end of the data.
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArray line = bytes.mid(start, end - start);
        // A fresh stateless decoder for each line keeps an error in one line from affecting the
        // next.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(line);
        lines << (utf8.hasError() ? QString::fromLatin1(line) : text);
        // CR LF counts as one line end, while a lone CR or LF ends a line by itself. For example,
        // "a\r\n\nb" gives "a", "" and "b"; the empty line is what ends the headers.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
            bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// The text without leading and trailing blanks.
QString trimBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    // Only spaces are trimmed; tabs stay.
    while (from < to && text[from] == u' ')
        ++from;
    while (to > from && text[to - 1] == u' ')
        --to;
    return text.mid(from, to - from);
}

// A host named after "from " or "by ": up to the first blank, else up to the first ")",
// and after the first "@" when there is one.
QString hostOf(QString text) {
    if (const qsizetype blank = text.indexOf(u' '); blank >= 0)
        text.truncate(blank);
    else if (const qsizetype paren = text.indexOf(u')'); paren >= 0)
        text.truncate(paren);
    if (const qsizetype at = text.indexOf(u'@'); at >= 0)
        text.remove(0, at + 1);
    return text;
}

// The file's error number as the analysis reports it.
int openErrorNumber(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return 53; // file not found
    if (info.isDir())
        return 75; // path/file access error
    return 70;     // permission denied
}

} // namespace

// What sets one add button apart from the others.
struct SpamAnalysis::AddAction {
    RuleEditor& editor;
    QString title;
    QString prompt;
    // addAt puts a "@" before an answer that lacks one.
    bool addAt;
    // refuseEquals rejects an answer containing "=" and reports an error instead of adding it.
    bool refuseEquals;
    QString addedPrefix;
    QString addedSuffix;
};

SpamAnalysis::SpamAnalysis(const QString& folder, const Options& options, TipoContatori& contatori,
                           RuleEditors& editors, UiPort& ui, std::function<QString()> title,
                           QObject* parent)
    : QObject(parent), m_folder(folder), m_options(options), m_contatori(contatori),
      m_editors(editors), m_ui(ui), m_title(std::move(title)) {}

void SpamAnalysis::Analizza(const QString& path) {
    // The path is kept even when opening fails.
    m_lastPath = path;
    QFile file(path);
    // On failure only lblInfo changes, so the fields of an earlier analysis stay as they were.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        lblInfo = u"Errore "_s + QString::number(openErrorNumber(path)) +
                  u" durante l'apertura del file " + path + u"!";
        emit fieldsChanged();
        return;
    }
    const QByteArray bytes = file.readAll();
    const QStringList lines = readLines(bytes);
    file.close();

    lblInfo = u"Analisi in corso del file registrato su "_s + path + u"...";
    txtFile = path;
    lstHosts.clear();
    txtFrom.clear();
    txtTo.clear();
    txtSubject.clear();
    txtBody.clear();
    // The fields stay disabled unless the analysis finds a header.
    fieldsEnabled = false;
    cmdVisualizzaEnabled = false;
    QString campo;
    bool trovato = false;
    QString origine;

    qsizetype next = 0;
    while (next < lines.size()) {
        const QString& line = lines[next++];
        // The headers end at the first empty line or at a line holding only ".".
        if (line.isEmpty() || line == u".")
            break;
        QString value;
        // A line starting with a tab or space continues the previous field, minus its first
        // character; before any field has been seen, such a line is read as a new field.
        if ((line.startsWith(u'\t') || line.startsWith(u' ')) && !campo.isEmpty()) {
            value = line.mid(1);
        } else {
            value = line;
            // The separator is ":" when the line has one, otherwise a blank. The part EstraiParte
            // returns, upper-cased, becomes the field name that the tests below compare.
            campo = EstraiParte(value, line.contains(u':') ? u":"_s : u" "_s, QString()).toUpper();
        }
        value = trimBlanks(value);
        // Every line of a field, continuation or not, sets the value, so the last line read is
        // kept.
        if (campo == u"FROM") {
            txtFrom = value;
            trovato = true;
        } else if (campo == u"TO") {
            txtTo = value;
            trovato = true;
        } else if (campo == u"SUBJECT") {
            txtSubject = value;
            trovato = true;
        } else if (campo == u"RECEIVED") {
            trovato = true;
            // The markers are searched as written, in lower case only.
            if (const qsizetype from = value.indexOf(u"from "_s); from >= 0) {
                value.remove(0, from + 5);
                origine = hostOf(value);
            }
            if (const qsizetype by = value.indexOf(u"by "_s); by >= 0)
                lstHosts.prepend(hostOf(value.mid(by + 3)));
        }
    }

    // Every line read counts toward the body lines, shown or not.
    const qint64 n = LeadingNumber(m_options.txtAnalizzaTesto());
    // Empty body lines use up the count but are not shown; each shown line ends with CR LF.
    for (qint64 read = 0; read < n && next < lines.size(); ++read) {
        const QString& line = lines[next++];
        if (!line.isEmpty())
            txtBody += line + kCrLf;
    }
    if (!origine.isEmpty())
        lstHosts.prepend(origine);

    // With no From, To, Subject or Received line, nothing is archived, counted or learned, and
    // FileArchiviato is cleared so that cmdVisualizza opens nothing.
    if (!trovato) {
        FileArchiviato.clear();
        lblInfo = u"Il file non contiene linee di intestazione da analizzare."_s;
        emit fieldsChanged();
        m_ui.messageBox(u"Attenzione: Il file non contiene linee di intestazione da analizzare!"_s +
                            kCrLf + kCrLf +
                            u"Il file probabilmente non rappresenta un messaggio internet oppure "
                            u"non sono state salvate anche le intestazioni del messaggio: "
                            u"verificare il percorso e le modalità con le quali è stato salvato il "
                            u"messaggio e riprovare.",
                        UiPort::Icon::Warning, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_title());
        return;
    }

    // archive removes the chosen file once it is copied, which is why learning below uses the
    // bytes already read.
    archive(path);
    lblInfo = u"File acquisito ed interpretato correttamente."_s;
    fieldsEnabled = true;
    cmdVisualizzaEnabled = true;
    emit fieldsChanged();

    // The missed count is saved at once, and listeners are told after saving.
    Incrementa(m_contatori.Missed);
    ScriviContatori(m_contatori, m_options.iniFile());
    emit statisticsChanged();
    learnAsSpam(bytes);
}

void SpamAnalysis::learnAsSpam(const QByteArray& message) {
    // Without a learned filter, or with its store closed, learning is skipped without a message.
    if (!m_learned || !m_learned->store().isOpen())
        return;
    // It uses the same line limit as the body shown above; a failure is only logged.
    if (!m_learned->learnWhole(message, int(LeadingNumber(m_options.txtAnalizzaTesto())), true))
        ScriviLog(0, u"ERRORE: filtro statistico, messaggio non appreso ("_s +
                         m_learned->store().error() + u')');
}

void SpamAnalysis::archive(const QString& path) {
    const QString folder = m_folder + u"/Archiviati";
    QDir().mkpath(folder);
    // The archived name keeps the file's own name, so an older archived file with that name is
    // replaced.
    FileArchiviato = folder + u'/' + QFileInfo(path).fileName();
    // A file chosen inside the archive already is its archived copy.
    const QString chosen = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so an empty path never counts as
    // the same file.
    if (!chosen.isEmpty() && chosen == QFileInfo(FileArchiviato).canonicalFilePath())
        return;
    // Copied beside its final name first, so a failed copy loses neither the chosen file
    // nor an older archived one.
    const QString partial = FileArchiviato + u".part";
    QFile::remove(partial);
    if (!copyPrivateFile(path, partial))
        return;
    // QFile::rename does not overwrite an existing file, so the old copy is removed first.
    QFile::remove(FileArchiviato);
    if (!QFile::rename(partial, FileArchiviato)) {
        QFile::remove(partial);
        return;
    }
    // The chosen file is deleted only after the rename succeeds, which makes the whole step a
    // move.
    QFile::remove(path);
}

void SpamAnalysis::add(const AddAction& action, const QString& initial) {
    QString answer = m_ui.inputBox(action.prompt, action.title, initial);
    // An empty answer, such as a cancelled prompt, adds nothing.
    if (answer.isEmpty())
        return;
    // The "@" is added before the duplicate check, so "abc.de" is checked as "@abc.de".
    if (action.addAt && !answer.startsWith(u'@'))
        answer.prepend(u'@');
    if (action.editor.giaPresente(answer))
        return;
    if (action.refuseEquals && answer.contains(u'=')) {
        action.editor.errore(u"Il campo non può contenere il segno '='!"_s);
        return;
    }
    action.editor.aggiungi(answer);
    action.editor.informa(action.addedPrefix + answer + action.addedSuffix);
}

void SpamAnalysis::cmdAddFrom() {
    add({m_editors.From, u"Nuovo mittente indesiderato"_s, m_editors.From.prompt(), false, true,
         u"Il mittente "_s, u" è stato aggiunto all'elenco dei mittenti indesiderati."_s},
        txtFrom);
}

void SpamAnalysis::cmdAddSubject() {
    add({m_editors.Subj, u"Nuovo oggetto indesiderato"_s, m_editors.Subj.prompt(), false, true,
         u"L'oggetto "_s, u" è stato aggiunto all'elenco degli oggetti indesiderati."_s},
        txtSubject);
}

void SpamAnalysis::cmdAddHost(int hostIndex) {
    // An index outside the list starts the prompt empty.
    QString host = hostIndex >= 0 && hostIndex < lstHosts.size() ? lstHosts[hostIndex] : QString();
    if (const qsizetype at = host.indexOf(u'@'); at > 0)
        host.remove(0, at + 1);
    add({m_editors.Domain, u"Nuovo dominio indesiderato"_s, m_editors.Domain.prompt(), true, true,
         u"Il dominio "_s, u" è stato aggiunto all'elenco dei dominii indesiderati."_s},
        host);
}

void SpamAnalysis::cmdAddBody(const QString& selectedText) {
    // Body text gets no "@" and may contain "=".
    add({m_editors.Testo, u"Nuovo testo indesiderato"_s,
         u"Digitare il testo da escludere."_s + kCrLf +
             u"E' possibile inserire un minimo di 8 caratteri i quali, se trovati all'interno "
             u"del testo di un messaggio, devono indicare al programma di cancellare il "
             u"messaggio corrispondente.",
         false, false, u"'"_s, u"' è stato aggiunto all'elenco dei testi indesiderati."_s},
        selectedText);
}

void SpamAnalysis::cmdVisualizza() {
    // Nothing opens until an analysis has archived a file.
    if (!FileArchiviato.isEmpty())
        m_ui.openDocument(FileArchiviato);
}

QString SpamAnalysis::usageNotes(const QString& webAddress) {
    return u"Se hai ricevuto un messaggio spam che non è stato intercettato puoi far analizzare "
           u"automaticamente a Nettoria il messaggio, per consentirti di attivare nuovi filtri e "
           u"bloccare quindi questo tipo di messaggi."_s +
           kCrLf + kCrLf +
           u"I messaggi vanno salvati in formato TESTO e COMPLETI di tutte le linee di "
           u"intestazione! Ad esempio in Thunderbird seleziona il messaggio, poi dal menu File "
           u"scegli 'Salva come' → 'File' e salvalo in formato .eml. Per gli altri programmi di "
           u"posta, consultate la relativa documentazione oppure cercate nel sito web di "
           u"Nettoria su '" +
           webAddress + u"' o chiedete nel web forum di supporto.";
}

} // namespace nettoria
