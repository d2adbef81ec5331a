#pragma once

#include <QString>

#include <memory>

namespace sorvane::companion {

// A lock file beside the storage it guards, written and judged as QLockFile writes and judges its own, so
// that both honour each other. It never shows an empty lock: the owner is written into a temporary file
// that is then linked into place, so a process killed at any moment leaves no lock or one that names it;
// the temporary such a process leaves goes at the next taking.
// A lock whose holder no longer runs is taken over at once; an unreadable one (an empty lock that an
// older build left among them) only by its age, and never with a stale time of 0.
class Storage_lock_file {
public:
    Storage_lock_file(QString path, int stale_ms);
    ~Storage_lock_file();
    Storage_lock_file(const Storage_lock_file&) = delete;
    Storage_lock_file& operator=(const Storage_lock_file&) = delete;

    // Tries until the lock is held or timeout_ms have passed; 0 makes one attempt.
    bool try_lock(int timeout_ms);
    void unlock();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}
