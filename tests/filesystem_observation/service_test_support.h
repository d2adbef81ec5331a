#pragma once

#include "filesystem_observation/configuration.h"
#include "filesystem_observation/records.h"

#include <QString>

namespace sorvane::test {

// The limits the application passes at start-up.
inline qvx::filesystem_observation::limits_t application_limits()
{
    return {65536, 256, 65536, 32, 1048576, 4096, 67108864, 1, 8388608, false};
}

inline bool names_path(const qvx::filesystem_observation::Batch& batch, const QString& path)
{
    for (const auto& event : batch.events) {
        if (event.path == path || event.other_path == path)
            return true;
    }
    return false;
}

// A rescan that makes the subscriber re-read the directory (and, recursively watched, all below it).
inline bool rescan_covers(const qvx::filesystem_observation::Batch& batch, const QString& directory)
{
    return batch.rescan_required && (batch.rescan_all || batch.scopes.contains(directory));
}

}
