/*
 * Stands in for a worker's input receiver and keeps what it is sent, so that tests can compare it
 * as short texts. Deliveries become entries of one list, guarded by a mutex, and each new entry
 * wakes the threads in wait_for. Readers get copies, so deliveries may go on while a test looks at
 * them.
 */
#include "recording_ui_receiver.h"

#include <corvix/detail/messaging/reader_thread.h>

#include <algorithm>

namespace qvx::test {

std::string describe_ui_input(const std::string& payload)
{
    qvx_ui_input_message_t message;
    if (decode_remote_ui_input_payload(payload, message) != Remote_ui_input_status::ok)
        return "undecodable";
    // Touch and file drop are looked at before the general kind, since they travel in the same
    // message and have kinds of their own.
    if (message.touch)
        return "touch:" + std::to_string(message.touch->kind);
    if (message.file_drop)
        return "drop:" + std::to_string(message.file_drop->kind);
    return "input:" + std::to_string(message.kind);
}

std::string describe_ui_state(const qvx_ui_state_message_t& state)
{
    return "state:" + std::to_string(state.kind);
}

Recording_ui_receiver::Recording_ui_receiver() = default;

Recording_ui_receiver::~Recording_ui_receiver()
{
    // Called here, while the list and its mutex still exist; members are destroyed after this
    // body.
    destroy();
}

void Recording_ui_receiver::deliver_ui_input(std::uint64_t session_id, std::uint64_t start_generation,
                                             const std::string& payload)
{
    Call call{session_id, start_generation, describe_ui_input(payload), {}, {}};
    // An undecodable payload is recorded all the same, with the text undecodable, so that a test
    // sees it.
    decode_remote_ui_input_payload(payload, call.input);
    record(std::move(call));
}

void Recording_ui_receiver::deliver_ui_state(std::uint64_t session_id, std::uint64_t start_generation,
                                             const qvx_ui_state_message_t& state)
{
    record({session_id, start_generation, describe_ui_state(state), {}, state});
}

void Recording_ui_receiver::record(Call call)
{
    // Null outside the handling of a message, for instance on a direct call; frame_bytes then
    // keeps its initial value.
    if (const corvix::Message_prefix* const frame = corvix::s_tl_current_message)
        call.frame_bytes = frame->bytes_to_next_message;
    const std::lock_guard lock(mutex);
    recorded.push_back(std::move(call));
    changed.notify_all();
}

std::vector<Recording_ui_receiver::Call> Recording_ui_receiver::calls() const
{
    const std::lock_guard lock(mutex);
    return recorded;
}

std::vector<std::string> Recording_ui_receiver::texts() const
{
    std::vector<std::string> texts;
    for (const Call& call : calls())
        texts.push_back(call.text);
    return texts;
}

bool Recording_ui_receiver::wait_for(const std::string& text, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex);
    // The condition is checked before the first wait, so a text that is already recorded returns
    // at once. Clear first to wait for a new one.
    return changed.wait_for(lock, limit, [&] {
        return std::any_of(recorded.begin(), recorded.end(), [&](const Call& call) { return call.text == text; });
    });
}

void Recording_ui_receiver::clear()
{
    const std::lock_guard lock(mutex);
    recorded.clear();
}

}
