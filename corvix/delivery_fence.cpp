#include <corvix/detail/process/delivery_fence.h>

#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <atomic>
#include <vector>

namespace corvix {
namespace {

#if defined(CORVIX_TEST_HOOKS)
std::atomic<std::uint64_t> s_fence_waits{0};
#endif

struct Delivery_target {
    std::weak_ptr<Process_message_reader::Delivery_progress> progress;
    std::uint64_t process_iid = 0;
    std::uint32_t ring = 0; // 0 the peer's request ring, 1 its reply ring
    std::uint64_t target_sequence = 0;
};

bool satisfied(const Delivery_target& target, bool on_request_thread)
{
    const auto progress = target.progress.lock();
    if (!progress)
        return true;
    if (target.ring == 0) {
        return progress->request_delivered.load() >= target.target_sequence ||
               progress->request_finished.load() ||
               (on_request_thread && progress->parked_fences.load() != 0);
    }
    return progress->reply_delivered.load() >= target.target_sequence || progress->reply_finished.load();
}

bool all_satisfied(const std::vector<Delivery_target>& targets, bool on_request_thread)
{
    for (const Delivery_target& target : targets)
        if (!satisfied(target, on_request_thread))
            return false;
    return true;
}

} // namespace

void Managed_process::wait_for_delivery_fence()
{
    const Process_message_reader* const own_reader = s_tl_current_request_reader;
    const bool on_request_thread = own_reader != nullptr;
    constexpr std::uint64_t unpublished = ~std::uint64_t{0};
    std::vector<Delivery_target> targets;
    {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(peer_readers_mutex);
        targets.reserve(peer_readers.size() * 2);
        for (const auto& [peer, reader] : peer_readers) {
            if (!reader || reader->state() != Process_message_reader::running)
                continue;
            const std::shared_ptr<Process_message_reader::Delivery_progress>& progress =
                reader->delivery_progress();
            if (!progress)
                continue;
            // A request thread cannot advance its own ring while it waits.
            const std::uint64_t request_head = reader->published_request_head();
            if (request_head != unpublished && reader.get() != own_reader &&
                !(on_request_thread && progress->parked_fences.load() != 0) &&
                progress->request_delivered.load() < request_head)
                targets.push_back(Delivery_target{progress, peer, 0, request_head});
            const std::uint64_t reply_head = reader->published_reply_head();
            if (reply_head != unpublished && progress->reply_delivered.load() < reply_head)
                targets.push_back(Delivery_target{progress, peer, 1, reply_head});
        }
    }
    if (targets.empty() || communication_state.load() != running)
        return;
    if (all_satisfied(targets, on_request_thread))
        return;
    const detail::Delivery_fence_parking parking;
#if defined(CORVIX_TEST_HOOKS)
    ++s_fence_waits;
#endif
    std::unique_lock<std::mutex> lock(delivery_mutex);
    delivery_condition.wait(lock, [&] {
        return communication_state.load() != running || all_satisfied(targets, on_request_thread);
    });
}

namespace detail {

Delivery_fence_parking::Delivery_fence_parking()
{
    Process_message_reader* const reader = s_tl_current_request_reader;
    Managed_process* const process = s_mproc;
    if (!reader || !process || !reader->delivery_progress())
        return;
    m_progress = reader->delivery_progress();
    ++m_progress->parked_fences;
    const std::lock_guard<std::mutex> lock(process->delivery_mutex);
    process->delivery_condition.notify_all();
}

Delivery_fence_parking::~Delivery_fence_parking()
{
    if (m_progress)
        --m_progress->parked_fences;
}

#if defined(CORVIX_TEST_HOOKS)
std::uint64_t delivery_fence_waits()
{
    return s_fence_waits.load();
}
#endif

} // namespace detail
} // namespace corvix
