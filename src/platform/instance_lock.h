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
    // False when the lock could not be had: held by another live copy, or not to be made.
    bool acquire();
    // After a failed acquire: true when another live copy holds the lock.
    bool heldByAnother() const;
    // After a failed acquire that is not heldByAnother: why the lock could not be made, in
    // the system's words.
    QString errorString() const;

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace nettoria
