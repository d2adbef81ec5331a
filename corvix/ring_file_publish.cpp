/*
 * Makes temporary names beside a final path; process, thread and a counter keep them apart, so the
 * first call for ring may give ring.tmp.812.977.0.
 */
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_file_publish.h>

#include <atomic>
#include <string>

namespace corvix::detail {

std::filesystem::path make_ring_publish_temp_path(const std::filesystem::path& final_path)
{
    static std::atomic<std::uint64_t> next_temp_id{0};
    const std::uint64_t count = next_temp_id.fetch_add(1);
    return final_path.string() + ".tmp." + std::to_string(current_process_id()) + "." +
           std::to_string(current_thread_id() & 0xffffffffULL) + "." + std::to_string(count);
}

} // namespace corvix::detail
