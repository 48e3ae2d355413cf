#pragma once

#include "deleted/deleted_mail_store.h"

#include <QAbstractTableModel>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QRect>
#include <QTimer>
#include <functional>

namespace nettoria {

class LearnedFilter;
class ListaRegole;
class Options;
class UiPort;
struct RuleFiles;

// The sender of a kept message as the friends list takes it: the bare address of its From
// field, in small letters; empty when it has none.
QString SenderAddress(const QByteArray& message);

// What restoring with the sender made a friend did to the friends list.
enum class FriendResult { Added, AlreadyFriend, NoAddress };
// Adds the sender of kept message `message` to `friends` as the friends editor adds one;
// the address in `address`.
FriendResult BefriendSender(const QByteArray& message, ListaRegole& friends, const RuleFiles& files,
                            QString* address = nullptr);

// The window "Posta eliminata" without widgets: the kept messages, the newest first, as a
// table (date, account, sender, subject, reason, state) narrowed by the search text; the
// preview of the selected one; restoring it (its sender made a friend too, on request) and
// deleting it for good. Questions and errors go through the UI port. The table follows the
// store's folder, so what another copy of the program changes shows as well.
class DeletedMailModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, Account, Sender, Subject, Reason, State, ColumnCount };

    DeletedMailModel(DeletedMailStore& store, ListaRegole& friends, const RuleFiles& files,
                     UiPort& ui, std::function<QString()> title, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Reads the store again; the selected message stays selected while it is there.
    void refresh();
    // txtCerca: only messages whose account, sender, subject or reasons hold `text`
    // (without regard to case) are shown.
    void setSearch(const QString& text);

    // The row shown selected (-1 none) and its message.
    void select(int row);
    int selectedRow() const;
    std::optional<DeletedMessage> selected() const;
    // The selected message as text to read (txtAnteprima): the beginning of a large one.
    // Read off the event loop: empty until `selectionChanged` brings it, and with none.
    QString preview() const { return m_preview; }
    // What the last action did (lblStato), until another message is selected.
    QString status() const { return m_status; }
    // The window opens again: the last action's line is old news.
    void clearStatus();
    // The three buttons act on the selected message.
    bool actionsEnabled() const { return selectedRow() >= 0; }

    // A restored message is learned as legitimate by `filter` (when it is open), cut as the
    // scan fetches it with `options`' "ReadLines".
    void setLearnedFilter(LearnedFilter* filter, const Options* options) {
        m_learned = filter;
        m_options = options;
    }

    // "Ripristina": queues the selected message for its account's next session.
    void cmdRipristina();
    // "Ripristina e aggiungi agli Amici": the same, and its sender becomes a friend.
    void cmdRipristinaAmici();
    // "Elimina definitivamente": asks (No by default), then deletes it for good.
    void cmdElimina();

    // The window's place (section "Eliminati" of the settings file `iniFile`).
    static QRect loadPosition(const QRect& current, const QString& iniFile);
    static void savePosition(const QRect& geometry, const QString& iniFile);

signals:
    // The selection, the preview, the status text or the buttons' state changed.
    void selectionChanged();

private:
    void restore(bool befriend);
    void readPreview();
    void setStatus(const QString& text);
    void watchFolder();
    bool matches(const DeletedMessage& message) const;

    DeletedMailStore& m_store;
    ListaRegole& m_friends;
    const RuleFiles& m_files;
    UiPort& m_ui;
    std::function<QString()> m_title;
    LearnedFilter* m_learned = nullptr;
    const Options* m_options = nullptr;
    QList<DeletedMessage> m_all;
    QList<DeletedMessage> m_shown;
    QString m_search;
    QString m_selectedId;
    QString m_preview;
    QFutureWatcher<QString> m_previewRead;
    QString m_status;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};

} // namespace nettoria
