#include "app/classify_command.h"

#include "core/ini_file.h"
#include "core/options.h"
#include "core/program_folder.h"
#include "core/text.h"
#include "filter/classifier.h"
#include "filter/folder_config.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "platform/address_book.h"
#include "stats/counters.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

int usage(const QString& error) {
    QTextStream(stderr) << "nettoriad: " << error << "\n"
                        << "usage: nettoriad [--folder DIR] --classify [--lines N] [--score] "
                           "PATH...\n";
    return 2;
}

// A shipped file of the folder (rules.ini, TLD.ini); the shipped copy stands in for one not
// yet copied into the folder, as the next start would copy it.
QString shippedFile(const QString& folder, const QString& path, const QString& name) {
    if (path == folder + u'/' + name && !QFileInfo::exists(path)) {
        const QString shipped = ShippedDataFolder() + u'/' + name;
        if (QFileInfo::exists(shipped))
            return shipped;
    }
    return path;
}

// What a POP3 server's TOP reply with `bodyLines` body lines holds, as the mailbox scan
// stores it: CR LF lines, a leading mbox "From " line left out, lines that begin with "."
// byte-stuffed. Only the lines needed are read.
bool readTopReply(const QString& path, int bodyLines, QByteArray& message, QString& error) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        error = u"Errore di accesso al file ("_s + file.errorString() + u')';
        return false;
    }
    bool first = true;
    bool inBody = false;
    int body = 0;
    while (!file.atEnd()) {
        if (inBody && body >= bodyLines)
            break;
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (first && line.startsWith("From ")) {
            first = false;
            continue;
        }
        first = false;
        if (inBody)
            ++body;
        else if (line.isEmpty())
            inBody = true;
        if (line.startsWith('.'))
            message.append('.');
        message.append(line);
        message.append("\r\n");
    }
    if (file.error() != QFileDevice::NoError) {
        error = u"Errore di accesso al file ("_s + file.errorString() + u')';
        return false;
    }
    return true;
}

// Each PATH as given, or the files below a folder in sorted order.
QStringList messageFiles(const QStringList& paths) {
    QStringList files;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isDir()) {
            files << path;
            continue;
        }
        QStringList found;
        QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        files << found;
    }
    return files;
}

} // namespace

int RunClassify(const QString& folder, const QStringList& args) {
    int lines = -1;
    bool scores = false;
    QStringList paths;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"--classify")
            continue;
        if (arg == u"--lines") {
            bool ok = false;
            lines = i + 1 < args.size() ? args.at(i + 1).toInt(&ok) : -1;
            if (!ok || lines < 0)
                return usage(u"--lines needs a number of body lines (0 or more)"_s);
            ++i;
        } else if (arg == u"--score") {
            scores = true;
        } else if (arg.startsWith(u"--")) {
            return usage(u"unknown option "_s + arg);
        } else {
            paths << arg;
        }
    }
    if (paths.isEmpty())
        return usage(u"--classify needs at least one message file or folder"_s);

    // The options are loaded as at start-up; their change handlers store nothing here.
    const QString iniFile = folder + u"/nettoria.ini";
    Options options;
    options.setStoring(false);
    options.setIniFile(iniFile);
    RuleFiles files;
    LoadFolderConfig(folder, options, files);
    files.sFileRegole = shippedFile(folder, files.sFileRegole, u"rules.ini"_s);
    if (lines < 0)
        lines = options.txtAnalizzaTestoNumber();
    RuleLists lists;
    loadRuleLists(lists, files);
    // With no top-level domains of the user's yet, start-up would seed them from TLD.ini.
    if (LeggiSezione(files.sFileUtente, u"TLD"_s).isEmpty()) {
        SeminaTLDInMemoria(shippedFile(folder, folder + u"/TLD.ini", u"TLD.ini"_s), lists.lstTLD);
    }

    TipoContatori counters;
    Classifier classifier(options, lists, files, counters);
    AddressBook rubrica;
    classifier.setAddressBook(&rubrica, rubrica.Open(QString()) ? rubrica.GetCount() : 0);
    if (options.chkLearn() && QFileInfo::exists(folder + u'/' + LearnedFilter::kStoreName))
        classifier.learned().open(folder, true);

    QTextStream out(stdout);
    int judged = 0;
    int spam = 0;
    for (const QString& path : messageFiles(paths)) {
        if (!QFileInfo::exists(path)) {
            out << "error\t" << path << "\tERRORE: file '" << path << "' non trovato!\n";
            continue;
        }
        QByteArray message;
        QString error;
        if (!readTopReply(path, lines, message, error)) {
            out << "error\t" << path << '\t' << error << '\n';
            continue;
        }
        QBuffer buffer(&message);
        buffer.open(QIODevice::ReadOnly);
        QString report;
        QByteArray from, to, subject;
        const bool isSpam = classifier.classify(buffer, false, report, from, to, subject);
        ++judged;
        if (isSpam)
            ++spam;
        const QStringList reasons = report.split(u"\r\n"_s, Qt::SkipEmptyParts);
        out << (isSpam ? "SPAM" : "ok") << '\t' << path << '\t' << reasons.join(u" | "_s);
        // The learned filter's score, also below its cut-off ("-" when it did not judge).
        if (scores) {
            out << '\t';
            if (classifier.lastScore() < 0)
                out << '-';
            else
                out << QString::number(classifier.lastScore(), 'f', 6);
        }
        out << '\n';
    }
    out << judged << " messages, " << spam << " spam\n";
    return 0;
}

} // namespace nettoria
