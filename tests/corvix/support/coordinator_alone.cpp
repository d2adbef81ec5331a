#include "coordinator_alone.h"

#include <corvix/detail/ipc/ring_control.h>

#include <chrono>
#include <thread>

namespace corvix::test {
namespace {

std::vector<const Message_prefix*> frames_since(Ring_W<char>& ring, std::uint64_t& read)
{
    const std::uint64_t head = detail::shared(ring.control()->leading_sequence).load();
    std::vector<const Message_prefix*> frames;
    for (; read < head; read += frames.back()->bytes_to_next_message)
        frames.push_back(reinterpret_cast<const Message_prefix*>(ring.base() + read));
    return frames;
}

} // namespace

Coordinator_alone::Coordinator_alone() : m_member(m_directory.path(), swarm_process_id(1), 0) {}

std::vector<const Message_prefix*> Coordinator_alone::new_requests()
{
    return frames_since(*process().request_ring, m_request_read);
}

std::vector<const Message_prefix*> Coordinator_alone::new_replies()
{
    return frames_since(*process().reply_ring, m_reply_read);
}

const Message_prefix* Coordinator_alone::reply_for(std::uint64_t function_instance_id)
{
    using namespace std::chrono_literals;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;;) {
        for (const Message_prefix* frame : new_replies()) {
            if (frame->function_instance_id == function_instance_id)
                return frame;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace corvix::test
