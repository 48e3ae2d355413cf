#include "platform/instance_lock.h"

#include "core/text.h"

#include <QLockFile>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace nettoria {

InstanceLock::InstanceLock(const QString& folder)
    : m_folder(folder), m_lock(std::make_unique<QLockFile>(folder + u"/nettoria.lock")) {
    // A copy may run for months: only a dead owner makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() {
    return m_lock->isLocked() || m_lock->tryLock(0);
}

bool InstanceLock::heldByAnother() const {
    return m_lock->error() == QLockFile::LockFailedError;
}

QString InstanceLock::errorString() const {
    // QLockFile keeps only a kind of failure; a file written the same way tells the cause.
    QTemporaryFile probe(m_folder + u"/nettoria.lock.XXXXXX"_s);
    if (!probe.open())
        return probe.errorString();
    if (probe.write("0\n") != 2 || !probe.flush())
        return probe.errorString();
    return m_lock->error() == QLockFile::PermissionError ? u"Permission denied"_s
                                                         : u"Unknown error"_s;
}

} // namespace nettoria
