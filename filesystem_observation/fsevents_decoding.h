#pragma once

#include "filesystem_observation/native_batch.h"

#include <QString>

namespace qvx::filesystem_observation::detail {

struct Decoded_notifications {
    // Empty root when nothing in the callback concerns the registration.
    Native_batch batch;
    bool detail_lost = false;
};

// Turns one event-stream callback into the batch of one registration: its directory's own
// entries and the directory itself; deeper paths only through rescan and loss flags.
Decoded_notifications decode_macos_notifications(const QString& directory, const QString& canonical_directory,
                                                 unsigned long count, const char* const* paths,
                                                 const unsigned* flags, const unsigned long long* ids,
                                                 unsigned long long since_event_id);

// True when other is path or lies below it; case-sensitive and textual.
bool contains_path(const QString& path, const QString& other);

}
