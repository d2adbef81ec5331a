#pragma once

// A file is written under a temporary name and published under its final name
// in one step, so whoever opens the final name sees it whole.

#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/ipc/ring_directory.h>
#include <corvix/detail/ipc/ring_exceptions.h>

#include <qvx/platform/shared_memory_guard.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace corvix::detail {

// The final path + ".tmp." + process id + "." + thread id + "." + a per-process count.
std::filesystem::path make_ring_publish_temp_path(const std::filesystem::path& final_path);

// `initialize(T*)` fills the freshly created, zeroed file. T starts with its
// fingerprint (a u64), which is stored once more before the file is flushed.
// A view refused for a full table of shared mappings throws
// ring_acquisition_failure_exception with the reason.
template <typename T, typename Initializer>
publish_file_result publish_initialized_ring_file(const std::filesystem::path& final_path,
                                                  const ring_directory& directory, Initializer&& initialize,
                                                  bool create_directory)
{
    static_assert(sizeof(T) >= sizeof(std::uint64_t));
    std::filesystem::path temp;
    bool created = false;
    for (int attempt = 0; attempt < 16 && !created; ++attempt) {
        temp = make_ring_publish_temp_path(final_path);
        created = directory.create(temp, sizeof(T), create_directory);
    }
    if (!created)
        return publish_file_result::failed;
    publish_file_result result = publish_file_result::failed;
    try {
        {
            ipc::file_mapping file = directory.open(temp, ipc::read_write);
            ipc::mapped_region view(file, ipc::read_write);
            {
                // Another process may cut the temporary file too: then nothing is published.
                const qvx::platform::Shared_memory_guard guard(&view.registration());
                initialize(static_cast<T*>(view.address()));
                std::atomic_ref<std::uint64_t> fingerprint(*static_cast<std::uint64_t*>(view.address()));
                fingerprint.store(fingerprint.load());
                if (guard.failed())
                    throw std::runtime_error("A ring file was cut short while it was written.");
            }
            view.flush(0, 0);
            file.flush_file();
        }
        result = directory.publish(temp, final_path);
    } catch (const qvx::platform::Shared_mapping_refused& refused) {
        directory.remove(temp);
        throw ring_acquisition_failure_exception(refused.what());
    } catch (...) {
        result = publish_file_result::failed;
    }
    directory.remove(temp);
    return result;
}

} // namespace corvix::detail
