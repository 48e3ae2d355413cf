#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace nettoria {

// One running copy per program folder: a lock file ("nettoria.lock") in the folder, held
// while this object lives. A lock left by a copy that died is taken over.
class InstanceLock {
public:
    explicit InstanceLock(const QString& folder);
    ~InstanceLock();
    // False when another live copy holds the lock.
    bool acquire();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace nettoria
