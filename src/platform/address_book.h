#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QThread;

namespace nettoria {

class ReadLimits;

// The user's address books, all read-only: the vCard files (*.vcf) in $XDG_DATA_HOME/contacts
// and its subfolders, every Thunderbird address book of every profile, and every Evolution
// address book. An address held by several keeps the name of the first read, in that order.
// Only regular files are read, within the limits of ReadLimits; a source over a limit is
// skipped and named in sources().
class AddressBook : public QObject {
    Q_OBJECT
public:
    // What reading one source gave, for the activity log.
    struct Source {
        int level;    // activity-log level: 2 read, 1 skipped
        QString text; // Italian, one log line
    };

    explicit AddressBook(QObject* parent = nullptr);
    // Stops a reading in progress (see stop()).
    ~AddressBook() override;

    // The folder of the user's vCard files.
    static QString vCardFolder();

    // Loads the address books: `file` empty means the user's own; otherwise only a folder of
    // vCard files or one file. A source that cannot be read (not a file, too large, damaged,
    // of a layout not known) is skipped. False when no source holds an e-mail address.
    bool Open(const QString& file);
    // Open("") on a worker thread: returns at once, and `opened` follows on this object's
    // thread once the result is in place. Until then the book answers as before the call.
    void OpenInBackground();
    // A reading started by OpenInBackground has not ended yet.
    bool reading() const { return m_worker != nullptr; }
    // Ends a reading in progress at its next step and waits for it; its result is dropped
    // and `opened` is not emitted.
    void stop();

    // One entry per source found, in reading order.
    const QList<Source>& sources() const { return m_contents.sources; }
    // Number of distinct e-mail addresses.
    int GetCount() const;
    // Non-zero when an entry holds `address` (compared without regard to case); that entry
    // becomes the selected one. Zero clears the selection.
    int SelectByEmail(const QString& address);
    // A field of the selected entry: "name" is its display name; empty for anything else.
    QString GetValue(const QString& field) const;

signals:
    // A reading by OpenInBackground has ended; `found` as Open's result.
    void opened(bool found);

private:
    struct Contents {
        QHash<QString, QString> nameByAddress; // lower-case address -> display name
        QList<Source> sources;
    };
    static Contents read(const QString& file, ReadLimits& limits);

    Contents m_contents;
    QString m_selectedName;
    std::unique_ptr<QThread> m_worker;
    std::shared_ptr<ReadLimits> m_limits; // the worker's, for stop()
    quint64 m_run = 0;                    // which reading a worker's end belongs to
};

} // namespace nettoria
