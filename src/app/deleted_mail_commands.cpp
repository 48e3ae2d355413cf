/*
 * Carries out the command-line commands over the folder's deleted mail: list, dump one message's
 * bytes, restore one. Each opens its own DeletedMailStore on the folder; show and restore first
 * pass their arguments through parseArguments, which accepts exactly one id and only the listed
 * switches. Restore sets up the folder's log, restores, then loads the options as start-up would
 * so the learned filter can learn the message as legitimate and, with --friend, add its sender to
 * the Friends. Refusals go to standard error prefixed with the executable's name: 2 for a wrong
 * command line or unknown id, 1 when reading, writing or restoring fails.
 */
#include "app/deleted_mail_commands.h"

#include "core/activity_log.h"
#include "core/ini_file.h"
#include "core/options.h"
#include "core/text.h"
#include "deleted/deleted_mail_store.h"
#include "filter/folder_config.h"
#include "filter/learned_filter.h"
#include "filter/rule_files.h"
#include "filter/rule_list.h"
#include "hub/deleted_mail_model.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

QString programName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Status 2 unless the caller passes 1, as the read, write and restore failures do.
int refuse(const QString& message, int status = 2) {
    QTextStream(stderr) << programName() << ": " << message << "\n";
    return status;
}

// The command's one id among its arguments; `switches` are the only options it takes
// (stored in `given`). False, with `error`, for anything else.
bool parseArguments(const QStringList& args, const QString& flag, const QStringList& switches,
                    QString& id, QStringList& given, QString& error) {
    QStringList ids;
    for (const QString& arg : args) {
        if (arg == flag)
            continue;
        // "-friend" and "--friend" both give "friend"; a lone "-" counts as an id, not an option.
        const QString name = arg.startsWith(u"--") ? arg.mid(2) : arg.mid(1);
        if (arg.startsWith(u'-') && arg.size() > 1) {
            if (!switches.contains(name)) {
                error = u"opzione sconosciuta per "_s + flag + u": " + arg;
                return false;
            }
            given << name;
        } else {
            ids << arg;
        }
    }
    // No id or more than one (for example "--restore 3 4") is refused with the same message.
    if (ids.size() != 1) {
        error = flag + u" vuole l'ID di un messaggio eliminato (lo mostra --deleted)";
        return false;
    }
    id = ids.first();
    return true;
}

int unknownId(const QString& id) {
    return refuse(u"nessun messaggio eliminato ha l'ID '"_s + id + u"' (lo mostra --deleted)");
}

// Delivered is checked first, so a message both restored and delivered shows "consegnato"; one
// never restored gets an empty field.
QString state(const DeletedMessage& message) {
    if (message.delivered)
        return u"consegnato"_s;
    return message.restored() ? u"ripristinato"_s : QString();
}

// The folder's log at the level its options set, as the running program writes it.
void openLog(ActivityLog& log, const QString& folder) {
    log.setFile(folder + u"/Nettoria.log");
    // Any stray level is clamped into 0 to 2: "7" gives 2, a negative value gives 0; a missing key
    // gives 1.
    const qint64 level =
        LeadingNumber(LeggiIni(u"Nettoria"_s, u"Log"_s, u"1"_s, folder + u"/nettoria.ini"));
    log.setLevel(int(std::clamp<qint64>(level, 0, 2)));
}

// The learned filter of the folder learns a restored message as legitimate; a store that
// cannot be opened or written is logged, and the restore stands.
void LearnRestored(const QString& folder, const QByteArray& message, int bodyLines) {
    LearnedFilter learned;
    // Learning is only tried when the store opens; either failure is logged at level 0 with the
    // store's error, and the exit status is not touched.
    if (!learned.open(folder) || !learned.learnWhole(message, bodyLines, false))
        ScriviLog(0, u"ERRORE: filtro statistico, messaggio non appreso ("_s +
                         learned.store().error() + u')');
}

} // namespace

int RunDeletedList(const QString& folder, const QStringList&) {
    const DeletedMailStore store(folder);
    QTextStream out(stdout);
    for (const DeletedMessage& message : store.list()) {
        // The store's texts are single lines without control characters.
        out << message.id << '\t' << message.deletedAt.toString(u"yyyy-MM-dd HH:mm:ss"_s) << '\t'
            << message.account << '\t' << message.sender << '\t' << message.subject << '\t'
            << message.reasons.join(u" | "_s) << '\t' << state(message) << '\n';
    }
    return 0;
}

int RunDeletedShow(const QString& folder, const QStringList& args) {
    QString id;
    QStringList given;
    QString error;
    if (!parseArguments(args, u"--deleted-show"_s, {}, id, given, error))
        return refuse(error);
    const DeletedMailStore store(folder);
    // Looking up first lets an unknown id give status 2 while a known one whose bytes cannot be
    // read gives 1.
    if (!store.find(id))
        return unknownId(id);
    const auto bytes = store.read(id);
    if (!bytes)
        return refuse(u"impossibile leggere il messaggio "_s + id, 1);
    QFile out;
    // A QFile on stdout writes the raw bytes, with no text encoding in between; a short write or
    // failed flush is a failure with status 1.
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() ||
        !out.flush())
        return refuse(u"impossibile scrivere il messaggio "_s + id, 1);
    return 0;
}

int RunRestore(const QString& folder, const QStringList& args) {
    QString id;
    QStringList given;
    QString error;
    if (!parseArguments(args, u"--restore"_s, {u"friend"_s}, id, given, error))
        return refuse(error);
    ActivityLog log;
    // Set up before the restore and the learning, which report into the folder's log.
    openLog(log, folder);
    DeletedMailStore store(folder);
    // Found first so its account is at hand for the confirmation; the restore can still answer
    // UnknownId.
    const auto message = store.find(id);
    if (!message)
        return unknownId(id);
    const DeletedMailStore::Result result = store.restore(id);
    if (result == DeletedMailStore::Result::UnknownId)
        return unknownId(id);
    if (result == DeletedMailStore::Result::Failed)
        return refuse(u"impossibile ripristinare il messaggio "_s + id + u" nella cartella " +
                          store.folder(),
                      1);
    QTextStream out(stdout);
    out << "Messaggio ripristinato: la prossima verifica della posta di " << message->account
        << " lo consegnerà.\n";

    // The options and the friends list as start-up would read them, without the writes a
    // start makes.
    Options options;
    options.setStoring(false);
    options.setIniFile(folder + u"/nettoria.ini");
    RuleFiles files;
    LoadFolderConfig(folder, options, files);
    // An unreadable message is handed on as an empty byte array.
    LearnRestored(folder, store.read(id).value_or(QByteArray()), options.txtAnalizzaTestoNumber());
    if (!given.contains(u"friend"_s))
        return 0;
    ListaRegole friends(u"Friends"_s);
    LeggiRegole(files.sFileUtente, u"Friends"_s, QString(), friends);
    QString address;
    // `address` is filled with the sender's address for the messages below.
    switch (BefriendSender(store.read(id).value_or(QByteArray()), friends, files, &address)) {
    case FriendResult::Added:
        out << "Mittente " << address << " aggiunto agli Amici.\n";
        return 0;
    case FriendResult::AlreadyFriend:
        out << "Il mittente " << address << " è già tra gli Amici.\n";
        return 0;
    case FriendResult::NoAddress:
        break;
    }
    // Standard output is flushed first so the restore confirmation comes before the refusal; the
    // restore itself stays done even though the status is 1.
    out.flush();
    return refuse(u"il mittente del messaggio non ha un indirizzo da aggiungere agli Amici"_s, 1);
}

} // namespace nettoria
