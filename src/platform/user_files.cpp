/*
 * Opens, sizes, reads and copies regular files through POSIX calls, and refuses anything else with
 * an Italian error text. openRegular checks the file's kind by path and again on the opened
 * descriptor. ReadRegularFile then charges the size to a ReadLimits shared across files before
 * reading. CopyRegularFile instead counts bytes against its own cap as it copies. Each path that
 * opened a descriptor closes it before returning.
 */
#include "platform/user_files.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

const QString kCannotOpen = u"impossibile aprire il file"_s;
const QString kNotAFile = u"non è un file ordinario"_s;
const QString kCannotRead = u"errore di lettura"_s;

QString megabytes(qint64 bytes) {
    // Integer division truncates: 64 * 1024 * 1024 bytes gives "64 MB", and 1.5 MB gives "1 MB".
    return QString::number(bytes / (1024 * 1024)) + u" MB";
}

// Opens `path` for reading when it is a regular file, without blocking; its size in `size`.
// The kind is checked before the open (a FIFO's open would wait for a writer) and again on
// what was opened, in case the file was replaced meanwhile. -1, with `error`, on a refusal.
int openRegular(const QString& path, qint64& size, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        error = kCannotOpen;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotAFile;
        return -1;
    }
    // O_NONBLOCK keeps the open itself from waiting, O_NOCTTY keeps a terminal from becoming the
    // controlling one, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = kCannotOpen;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = kNotAFile;
        return -1;
    }
    size = st.st_size;
    return fd;
}

// Reads up to `buffer`'s size; 0 at the end, -1 on an error.
qint64 readSome(int fd, char* buffer, qint64 size) {
    for (;;) {
        // Retries only when a signal interrupts the read; any other result goes back to the caller
        // as it is, short counts included.
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

bool ReadLimits::take(qint64 bytes, QString& error) {
    // The per-file limit is checked first, so it is the one reported when both apply. With 200 MB
    // left, a 70 MB file fails here; a 60 MB file with 50 MB left fails the total.
    if (bytes > kMaxFileBytes) {
        error = u"file troppo grande (più di "_s + megabytes(kMaxFileBytes) + u')';
        return false;
    }
    if (bytes > m_left) {
        error = u"superato il limite di "_s + megabytes(kMaxTotalBytes) +
                u" per l'insieme delle rubriche";
        return false;
    }
    // Within one ReadLimits, m_left only shrinks.
    m_left -= bytes;
    return true;
}

qint64 RegularFileSize(const QString& path, QString& error) {
    struct stat st;
    // Only the kind and size are checked; the file is not opened, so a later open may find
    // something else at the path.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        error = kCannotOpen;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotAFile;
        return -1;
    }
    return st.st_size;
}

bool ReadRegularFile(const QString& path, ReadLimits& limits, QByteArray& bytes, QString& error) {
    qint64 size = 0;
    const int fd = openRegular(path, size, error);
    if (fd < 0)
        return false;
    if (!limits.take(size, error)) {
        ::close(fd);
        return false;
    }
    // What was counted is what is read, should the file have grown since.
    bytes.resize(size);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = readSome(fd, bytes.data() + done, size - done);
        if (n < 0) {
            ::close(fd);
            error = kCannotRead;
            return false;
        }
        // End of file before the counted size means the file shrank; the shorter content is kept
        // by the truncate below.
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    return true;
}

qint64 CopyRegularFile(const QString& from, const QString& to, qint64 maxBytes, QString& error) {
    qint64 size = 0;
    const int in = openRegular(from, size, error);
    if (in < 0)
        return -1;
    const int out = ::open(QFile::encodeName(to).constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        ::close(in);
        error = u"impossibile copiare il file"_s;
        return -1;
    }
    char buffer[64 * 1024];
    qint64 copied = 0;
    for (;;) {
        const qint64 n = readSome(in, buffer, sizeof buffer);
        if (n < 0) {
            error = kCannotRead;
            copied = -1;
            break;
        }
        if (n == 0)
            break;
        // Checked per chunk before writing it. With maxBytes of 100 KB and 64 KB chunks, the first
        // chunk passes and the second fails, since 128 KB > 100 KB.
        if (copied + n > maxBytes) {
            error = u"file troppo grande (più di "_s + megabytes(maxBytes) + u')';
            copied = -1;
            break;
        }
        // Loops over short writes. A break here leaves only this inner loop, so the check of
        // copied below is what ends the outer one.
        for (qint64 written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = u"impossibile copiare il file"_s;
                copied = -1;
                break;
            }
            written += w;
        }
        if (copied < 0)
            break;
        copied += n;
    }
    ::close(in);
    // A write error can surface only at close, so the result of closing the new file is checked;
    // it overrides only a success.
    if (::close(out) != 0 && copied >= 0) {
        error = u"impossibile copiare il file"_s;
        copied = -1;
    }
    return copied;
}

} // namespace nettoria
