#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

// Reading the files of the user's other programs (address books and what lists them):
// only regular files are opened, and without ever blocking, so a FIFO or a device in a
// file's place is refused, never waited for; and no more is read than the limits allow.
// The error texts are Italian, for the activity log.
namespace nettoria {

// The limits of one reading of the address books, shared by every file it reads.
class ReadLimits {
public:
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024; // a database with its logs
    static constexpr qint64 kMaxTotalBytes = 256 * 1024 * 1024;
    static constexpr int kMaxRows = 500'000;      // rows read from one database
    static constexpr int kMaxTables = 32;         // tables of contacts of one database
    static constexpr int kMaxAddresses = 100'000; // distinct addresses of all the books

    // Takes the `bytes` of one file off what is left. False, with `error`, when one file may
    // not have so many or fewer are left; nothing is taken then.
    bool take(qint64 bytes, QString& error);
    // Asks the reading to stop at its next step; may be called from another thread.
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

private:
    qint64 m_left = kMaxTotalBytes;
    std::atomic_bool m_cancelled = false;
};

// The size of the regular file at `path` (a link is followed). -1, with `error`, when
// there is none or it is something else: a folder, a FIFO, a device, a socket.
qint64 RegularFileSize(const QString& path, QString& error);

// Reads the regular file at `path` whole, when `limits` take its size. False, with
// `error`, otherwise.
bool ReadRegularFile(const QString& path, ReadLimits& limits, QByteArray& bytes, QString& error);

// Copies the regular file `from` to `to` (a new file, readable by the user only), at most
// `maxBytes` bytes of it. The number of bytes copied, or -1 with `error`.
qint64 CopyRegularFile(const QString& from, const QString& to, qint64 maxBytes, QString& error);

} // namespace nettoria
