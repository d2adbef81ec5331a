/*
 * Builds parts of a spawn request: arguments that refer to inherited entries, and identity
 * mappings for standard streams.
 */
#include "process_custody/spawn_request.h"

#include <fcntl.h>

namespace qvx::process_custody {

Spawn_argument inherited_argument(std::size_t index)
{
    return Inherited_reference{index};
}

std::vector<Inherited_descriptor> inherit_standard_streams()
{
    std::vector<Inherited_descriptor> entries;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // F_GETFD fails on a closed number, so that stream gets no entry.
        if (fcntl(descriptor, F_GETFD) != -1)
            entries.push_back({descriptor, descriptor});
    }
    return entries;
}

} // namespace qvx::process_custody
