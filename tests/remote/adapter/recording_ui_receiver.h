#pragma once

// A worker host's input receiver that keeps what it decoded, in arrival order, as short texts: "state:K" for
// a state message of kind K, "touch:K" and "drop:K" for a touch or file-drop event of kind K, "input:K" for
// plain input of kind K, "undecodable" otherwise. Calls arrive on the transport's reader thread.

#include "remote/qvx_corvix_ui_rpc.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qvx::test {

std::string describe_ui_input(const std::string& payload);
std::string describe_ui_state(const qvx_ui_state_message_t& state);

class Recording_ui_receiver final : public QVX_Corvix_ui_input_receiver {
public:
    struct Call {
        std::uint64_t session_id = 0;
        std::uint64_t start_generation = 0;
        std::string text;
        qvx_ui_input_message_t input;
        qvx_ui_state_message_t state;
        // The size of the transport frame the call came in; 0 when called directly.
        std::uint32_t frame_bytes = 0;
    };

    Recording_ui_receiver();
    ~Recording_ui_receiver() override;

    void deliver_ui_input(std::uint64_t session_id, std::uint64_t start_generation,
                          const std::string& payload) override;
    void deliver_ui_state(std::uint64_t session_id, std::uint64_t start_generation,
                          const qvx_ui_state_message_t& state) override;

    std::vector<Call> calls() const;
    std::vector<std::string> texts() const;
    // Waits until a call with this text arrived; false after the limit.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void clear();

private:
    void record(Call call);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Call> recorded;
};

}
