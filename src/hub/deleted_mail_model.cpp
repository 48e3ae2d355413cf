/*
 * Shows the messages kept in the deleted-mail store as a table and carries out the restore and
 * permanent-delete actions on the selected one. refresh() rereads the store's list in reverse
 * order and filters it by the search text into m_shown. It then reselects by message id, so the
 * selection follows its message across reloads. A folder watcher restarts a 200 ms single-shot
 * timer, so a burst of changes brings a single refresh. Selecting a row starts a preview read on a
 * pool thread, whose text a future watcher delivers; selectionChanged tells the view to reread the
 * selection, the preview and the status line.
 */
#include "hub/deleted_mail_model.h"

#include "core/activity_log.h"
#include "core/italian_locale.h"
#include "core/options.h"
#include "core/ui_port.h"
#include "core/window_position.h"
#include "deleted/mail_text.h"
#include "filter/header_fields.h"
#include "filter/learned_filter.h"
#include "filter/rule_editor.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Changes to the folder come in bursts (a message and its info): one refresh after them.
constexpr int kSettleMs = 200;

// The preview reads this much of a message at most: its header and first parts, which is
// what tells a person what it is, without holding a large one in memory.
constexpr qint64 kPreviewBytes = 512 * 1024;

// The preview of a kept message, read off the event loop.
QString previewOf(const DeletedMailStore& store, const DeletedMessage& message) {
    const auto bytes = store.readBeginning(message.id, kPreviewBytes);
    // When nothing could be read, the preview is empty.
    if (!bytes)
        return QString();
    QString text = PreviewText(*bytes);
    // The note is added only when fewer bytes were read than the message holds: a 2 MB message
    // reads 512 KiB and gets the note.
    if (bytes->size() < message.size)
        text += u"\n\n[Il messaggio è di "_s + ItalianLocale().formattedDataSize(message.size) +
                u": l'anteprima ne mostra l'inizio.]";
    return text;
}

QString stateText(const DeletedMessage& message) {
    // Delivered takes precedence over restored; a message that is neither gets an empty cell.
    if (message.delivered)
        return u"Consegnato"_s;
    return message.restored() ? u"Ripristinato"_s : QString();
}

QString messageText(const DeletedMessage& message) {
    // Used in the delete question and the status line, with placeholders so an empty sender or
    // subject still reads clearly.
    return (message.sender.isEmpty() ? u"(mittente vuoto)"_s : message.sender) + u" - " +
           (message.subject.isEmpty() ? u"(senza oggetto)"_s : message.subject);
}

} // namespace

QString SenderAddress(const QByteArray& message) {
    return QString::fromUtf8(EstraiIndirizzo(HeaderField(HeaderBlock(message), "From")));
}

FriendResult BefriendSender(const QByteArray& message, ListaRegole& friends, const RuleFiles& files,
                            QString* address) {
    const QString sender = SenderAddress(message);
    if (address)
        *address = sender;
    if (!IsPlainAddress(sender))
        return FriendResult::NoAddress;
    if (!AddFriend(sender, friends))
        return FriendResult::AlreadyFriend;
    // One friend added by a person's choice is written at once.
    StoreFriends({sender}, friends, files);
    return FriendResult::Added;
}

DeletedMailModel::DeletedMailModel(DeletedMailStore& store, ListaRegole& friends,
                                   const RuleFiles& files, UiPort& ui,
                                   std::function<QString()> title, QObject* parent)
    : QAbstractTableModel(parent), m_store(store), m_friends(friends), m_files(files), m_ui(ui),
      m_title(std::move(title)) {
    connect(&m_previewRead, &QFutureWatcher<QString>::finished, this, [this] {
        // An empty future (no message selected) brings nothing.
        if (m_previewRead.future().resultCount() == 0)
            return;
        m_preview = m_previewRead.result();
        emit selectionChanged();
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &DeletedMailModel::refresh);
    // Each directoryChanged restarts the timer, so the refresh comes 200 ms after the last change
    // of a burst.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle,
            qOverload<>(&QTimer::start));
    refresh();
}

int DeletedMailModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int DeletedMailModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeletedMailModel::data(const QModelIndex& index, int role) const {
    // A row past m_shown can be asked for while a view is out of step with a reset; it gets no
    // data.
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const DeletedMessage& message = m_shown.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Date:
            return ItalianLocale().toString(message.deletedAt, QLocale::ShortFormat);
        case Account:
            return message.account;
        case Sender:
            return message.sender;
        case Subject:
            return message.subject;
        case Reason:
            // Reasons share one cell joined by " | ", and the tooltip shows one per line.
            return message.reasons.join(role == Qt::ToolTipRole ? u"\n"_s : u" | "_s);
        case State:
            return stateText(message);
        }
    }
    return {};
}

QVariant DeletedMailModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList captions = {u"Data"_s,    u"Account"_s, u"Mittente"_s,
                                         u"Oggetto"_s, u"Motivo"_s,  u"Stato"_s};
    // A section outside the six captions gets an empty caption.
    return captions.value(section);
}

bool DeletedMailModel::matches(const DeletedMessage& message) const {
    // An empty search matches every message; otherwise the text is looked for, ignoring case, in
    // the account, the sender, the subject and every reason.
    if (m_search.isEmpty())
        return true;
    for (const QString& field : {message.account, message.sender, message.subject})
        if (field.contains(m_search, Qt::CaseInsensitive))
            return true;
    return message.reasons.join(u'\n').contains(m_search, Qt::CaseInsensitive);
}

void DeletedMailModel::refresh() {
    // Runs first so that a folder created after startup starts being watched.
    watchFolder();
    beginResetModel();
    m_all = m_store.list();
    std::reverse(m_all.begin(), m_all.end());
    m_shown.clear();
    for (const DeletedMessage& message : std::as_const(m_all))
        if (matches(message))
            m_shown << message;
    endResetModel();
    // The selection follows its message; a message gone takes it along.
    select(selectedRow());
}

void DeletedMailModel::watchFolder() {
    // The folder is added once, and only when it exists as a directory; until then every refresh
    // tries again.
    if (m_watcher.directories().isEmpty() && QFileInfo(m_store.folder()).isDir())
        m_watcher.addPath(m_store.folder());
}

void DeletedMailModel::setSearch(const QString& text) {
    if (text == m_search)
        return;
    m_search = text;
    refresh();
}

int DeletedMailModel::selectedRow() const {
    if (m_selectedId.isEmpty())
        return -1;
    // The row is found again by id, so a reload, reordering or filter moves it; -1 means the
    // message is filtered out or gone.
    for (qsizetype i = 0; i < m_shown.size(); ++i)
        if (m_shown.at(i).id == m_selectedId)
            return int(i);
    return -1;
}

std::optional<DeletedMessage> DeletedMailModel::selected() const {
    const int row = selectedRow();
    return row < 0 ? std::nullopt : std::optional(m_shown.at(row));
}

void DeletedMailModel::select(int row) {
    // Any row out of range, including -1, clears the selection.
    const QString id = row >= 0 && row < m_shown.size() ? m_shown.at(row).id : QString();
    // Reselecting the same message keeps its status and preview, but the signal is still emitted
    // so the view can resync.
    if (id != m_selectedId) {
        m_selectedId = id;
        // What the last action did was about the message selected then.
        m_status.clear();
        readPreview();
    }
    emit selectionChanged();
}

void DeletedMailModel::readPreview() {
    m_preview.clear();
    const auto message = selected();
    if (!message) {
        // Setting an empty future drops any read still pending, so its result never reaches
        // m_preview.
        m_previewRead.setFuture(QFuture<QString>());
        return;
    }
    // A thread of the pool reads it; the watcher hands over only the answer for the
    // message selected last, and none once the model is gone.
    auto promise = std::make_shared<QPromise<QString>>();
    m_previewRead.setFuture(promise->future());
    // The init-captures copy the store object and the message, so the thread never touches the
    // model's members. The shared_ptr keeps the promise alive until the thread finishes.
    QThreadPool::globalInstance()->start([promise, store = m_store, message = *message] {
        promise->start();
        promise->addResult(previewOf(store, message));
        promise->finish();
    });
}

void DeletedMailModel::clearStatus() {
    // Skips the signal when there is no status to clear.
    if (m_status.isEmpty())
        return;
    setStatus(QString());
}

void DeletedMailModel::setStatus(const QString& text) {
    m_status = text;
    emit selectionChanged();
}

void DeletedMailModel::cmdRipristina() {
    restore(false);
}

void DeletedMailModel::cmdRipristinaAmici() {
    restore(true);
}

void DeletedMailModel::restore(bool befriend) {
    const auto message = selected();
    if (!message)
        return;
    const auto result = m_store.restore(message->id);
    // On failure the list is refreshed as well, since UnknownId means the message has already left
    // the store.
    if (result != DeletedMailStore::Result::Done) {
        m_ui.messageBox(
            u"Impossibile ripristinare il messaggio: "_s +
                (result == DeletedMailStore::Result::UnknownId
                     ? u"non è più tra la posta eliminata."_s
                     : u"errore di scrittura nella cartella "_s + m_store.folder() + u'.'),
            UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_title());
        refresh();
        return;
    }
    QString text = u"Ripristinato: sarà consegnato alla prossima verifica della posta di "_s +
                   message->account + u'.';
    // Runs only when a learned filter and options are set and the token store is open. A failure
    // to learn is logged and does not undo the restore.
    if (m_learned && m_options && m_learned->store().isOpen() &&
        !m_learned->learnWhole(m_store.read(message->id).value_or(QByteArray()),
                               m_options->txtAnalizzaTestoNumber(), false))
        ScriviLog(0, u"ERRORE: filtro statistico, messaggio non appreso ("_s +
                         m_learned->store().error() + u')');
    if (befriend) {
        QString address;
        switch (BefriendSender(m_store.read(message->id).value_or(QByteArray()), m_friends, m_files,
                               &address)) {
        case FriendResult::Added:
            text += u" " + address + u" è ora tra gli Amici.";
            break;
        case FriendResult::AlreadyFriend:
            text += u" " + address + u" era già tra gli Amici.";
            break;
        case FriendResult::NoAddress:
            text += u" Il mittente non ha un indirizzo da aggiungere agli Amici."_s;
            break;
        }
    }
    // Refreshed before setting the status, because refresh() reselects and clears the status
    // whenever the selected message changes.
    refresh();
    setStatus(text);
}

void DeletedMailModel::cmdElimina() {
    const auto message = selected();
    if (!message)
        return;
    // No is the default, and any answer but Yes cancels.
    if (m_ui.messageBox(u"Eliminare definitivamente il messaggio \""_s + messageText(*message) +
                            u"\"?\r\nNon sarà più possibile ripristinarlo.",
                        UiPort::Icon::Question, UiPort::Buttons::YesNo, UiPort::Answer::No,
                        m_title()) != UiPort::Answer::Yes)
        return;
    const auto result = m_store.remove(message->id);
    // Only a write failure is reported. Other results, including a message already gone, end with
    // a quiet refresh, and the status is set only when the delete did not fail.
    if (result == DeletedMailStore::Result::Failed)
        m_ui.messageBox(u"Impossibile eliminare il messaggio: errore di scrittura nella "
                        u"cartella "_s +
                            m_store.folder() + u'.',
                        UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok, m_title());
    refresh();
    if (result != DeletedMailStore::Result::Failed)
        setStatus(u"Eliminato definitivamente: "_s + messageText(*message) + u'.');
}

QRect DeletedMailModel::loadPosition(const QRect& current, const QString& iniFile) {
    // The window's geometry is stored under the name "Eliminati" in iniFile.
    return CaricaPosizione(u"Eliminati"_s, current, iniFile);
}

void DeletedMailModel::savePosition(const QRect& geometry, const QString& iniFile) {
    SalvaPosizione(u"Eliminati"_s, geometry, iniFile);
}

} // namespace nettoria
