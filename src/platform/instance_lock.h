#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace nettoria {

// One running copy per program folder: a lock file in the folder.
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
