#include "platform/instance_lock.h"

#include "core/text.h"

#include <QLockFile>

namespace nettoria {

InstanceLock::InstanceLock(const QString& folder)
    : m_lock(std::make_unique<QLockFile>(folder + u"/nettoria.lock")) {
    // A copy may run for months: only a dead owner makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::acquire() {
    return m_lock->isLocked() || m_lock->tryLock(0);
}

} // namespace nettoria
