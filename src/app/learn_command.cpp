/*
 * Teaches the learned filter spam or legitimate messages, or makes it forget them, from files and
 * folders named on the command line. RunLearn splits the arguments into groups, each begun by one
 * of the three flags and owning the paths after it, checks every path of every group, and only
 * then loads the folder's options and opens the filter's store once. apply feeds each group's
 * messages from a MailReader into batches of kBatch, each stored in one transaction, adding the
 * store's counts to a Tally that RunLearn prints per group. The first group that fails ends the
 * run with its status.
 */
#include "app/learn_command.h"

#include "core/options.h"
#include "filter/folder_config.h"
#include "filter/learned_filter.h"
#include "filter/mail_sources.h"
#include "filter/rule_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <vector>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Messages stored in one transaction.
constexpr std::size_t kBatch = 500;

enum class Action { LearnSpam, LearnHam, Unlearn };

int usage(const QString& error) {
    QTextStream(stderr) << "nettoriad: " << error << "\n"
                        << "usage: nettoriad [--folder DIR] [--learn-spam PATH...] "
                           "[--learn-ham PATH...] [--unlearn PATH...]\n";
    return 2;
}

// `done` counts messages the store changed; `unchanged` those it already held (learn) or never
// held (unlearn).
struct Tally {
    int done = 0;
    int unchanged = 0;
};

// Reads the messages of `paths` and hands them to the store in batches. Returns the exit
// status: 0, 1 when the store failed, 2 when a path could not be read.
int apply(LearnedFilter& filter, Action action, const QStringList& paths, int bodyLines,
          Tally& tally, QString& error) {
    std::vector<QByteArray> batch;
    // An empty batch succeeds without touching the store. The batch is cleared and the counts
    // added even when the store fails, and the store's error is kept for the caller.
    const auto flush = [&] {
        if (batch.empty())
            return true;
        TokenStore::Outcome outcome;
        const bool ok = action == Action::Unlearn
                            ? filter.unlearn(batch, outcome)
                            : filter.learn(batch, action == Action::LearnSpam, outcome);
        batch.clear();
        tally.done += outcome.learned;
        tally.unchanged += outcome.unchanged;
        if (!ok)
            error = filter.store().error();
        return ok;
    };
    bool stored = true;
    // Called for each message found; the callback returns whether the last store succeeded.
    // Example: 1200 messages are stored as 500, 500, then 200 by the final flush.
    MailReader reader(bodyLines, [&](const FoundMessage& message) {
        batch.push_back(message.top);
        if (batch.size() >= kBatch)
            stored = flush();
        return stored;
    });
    for (const QString& path : paths) {
        // A failed read after a failed store is the store's failure (status 1, error already set
        // by flush); otherwise the reader's own error gives status 2.
        if (!reader.read(path)) {
            if (!stored)
                return 1;
            error = reader.error();
            return 2;
        }
    }
    if (!flush())
        return 1;
    const SkippedFiles& skipped = reader.skipped();
    // Skipped files are reported on standard error but leave the status at 0.
    if (skipped.total() > 0) {
        QStringList why;
        if (skipped.links > 0)
            why << QString::number(skipped.links) + u" symbolic links (not followed)"_s;
        if (skipped.unreadable > 0)
            why << QString::number(skipped.unreadable) + u" that cannot be read"_s;
        if (skipped.notMessages > 0)
            why << QString::number(skipped.notMessages) + u" that hold no message"_s;
        QTextStream(stderr) << "nettoriad: " << skipped.total()
                            << " files skipped: " << why.join(u", "_s) << "\n";
    }
    return 0;
}

} // namespace

int RunLearn(const QString& folder, const QStringList& args) {
    // Groups keep the command's order, and repeating a flag opens a new group: "--learn-spam a
    // --learn-ham b --learn-spam c" gives three groups, run in that order.
    std::vector<std::pair<Action, QStringList>> groups;
    for (const QString& arg : args) {
        if (arg == u"--learn-spam")
            groups.emplace_back(Action::LearnSpam, QStringList());
        else if (arg == u"--learn-ham")
            groups.emplace_back(Action::LearnHam, QStringList());
        else if (arg == u"--unlearn")
            groups.emplace_back(Action::Unlearn, QStringList());
        else if (arg.startsWith(u"--"))
            return usage(u"unknown option "_s + arg);
        else if (groups.empty())
            return usage(u"a path must follow --learn-spam, --learn-ham or --unlearn"_s);
        else
            groups.back().second << arg;
    }
    for (const auto& [action, paths] : groups) {
        if (paths.isEmpty())
            return usage(u"--learn-spam, --learn-ham and --unlearn each need a file or folder"_s);
        // Every path is checked before anything is learned.
        for (const QString& path : paths) {
            const QFileInfo info(path);
            if (!info.exists() || !info.isReadable())
                return usage(
                    path + (info.exists() ? u": cannot be read"_s : u": no such file or folder"_s));
        }
    }

    // Creates the folder and its parents, and succeeds when it already exists.
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "nettoriad: cannot create the folder " << folder << "\n";
        return 1;
    }
    Options options;
    options.setStoring(false);
    options.setIniFile(folder + u"/nettoria.ini"_s);
    RuleFiles files;
    LoadFolderConfig(folder, options, files);
    // The body lines read from each message derive from the options' number of analysed lines.
    const int bodyLines = LearnedFilter::learningLines(options.txtAnalizzaTestoNumber());

    LearnedFilter filter;
    if (!filter.open(folder)) {
        QTextStream(stderr) << "nettoriad: " << filter.store().error() << "\n";
        return 1;
    }
    QTextStream out(stdout);
    // Each group prints its counts even when it failed, showing what was stored before the
    // failure.
    for (const auto& [action, paths] : groups) {
        Tally tally;
        QString error;
        const int status = apply(filter, action, paths, bodyLines, tally, error);
        switch (action) {
        case Action::LearnSpam:
            out << "learned " << tally.done << " spam (" << tally.unchanged << " learned before)\n";
            break;
        case Action::LearnHam:
            out << "learned " << tally.done << " legitimate (" << tally.unchanged
                << " learned before)\n";
            break;
        case Action::Unlearn:
            out << "unlearned " << tally.done << " (" << tally.unchanged << " not learned)\n";
            break;
        }
        if (status != 0) {
            out.flush();
            QTextStream(stderr) << "nettoriad: " << error << "\n";
            return status;
        }
    }
    // The store's totals after every group has been applied.
    out << "the filter knows " << filter.store().spamMessages() << " spam and "
        << filter.store().hamMessages() << " legitimate messages\n";
    return 0;
}

} // namespace nettoria
