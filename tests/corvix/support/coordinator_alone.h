#pragma once

// A coordinator's process alone, as the swarm's first: its stand-in
// coordinator, its two rings, read raw, and its reader of its own rings,
// which handles the requests written there as another process's would be.

#include "stand_in_coordinator.h"
#include "swarm_member.h"
#include "temp_dir.h"

#include <corvix/detail/message_frame.h>
#include <corvix/detail/rpc_call.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace corvix::test {

class Coordinator_alone {
public:
    Coordinator_alone();

    Stand_in_coordinator& coordinator() { return *m_member.coordinator(); }
    Managed_process& process() { return m_member.process(); }
    // Starts reading a peer's rings, which exist already.
    void add_peer(std::uint64_t process_id) { m_member.add_peer(process_id); }
    // The coordinator goes, after the readers; the process runtime stays.
    void end_coordinator() { m_member.end_coordinator(); }

    // The frames written since the last call, in order.
    std::vector<const Message_prefix*> new_requests();
    std::vector<const Message_prefix*> new_replies();
    // The reply frame under the function-instance id, once the reader thread wrote it; null after 10 s.
    const Message_prefix* reply_for(std::uint64_t function_instance_id);

    // A request of another process into this process's request ring, as its reader relays it.
    template <typename Descriptor, typename... Args>
    void send_as(std::uint64_t sender, std::uint64_t function_instance_id, Args&&... args)
    {
        write_outbound_request<typename Descriptor::request_message>(sender, s_coord_id, function_instance_id,
                                                                     std::forward<Args>(args)...);
    }

private:
    Temp_dir m_directory;
    Swarm_member m_member;
    std::uint64_t m_request_read = 0;
    std::uint64_t m_reply_read = 0;
};

// A field of a frame, read as its bytes lie.
template <typename T> T frame_field(const Message_prefix& frame, std::size_t offset)
{
    T value{};
    std::memcpy(&value, reinterpret_cast<const char*>(&frame) + offset, sizeof value);
    return value;
}

} // namespace corvix::test
