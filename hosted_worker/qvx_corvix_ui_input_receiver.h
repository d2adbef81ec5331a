#pragma once

#include "remote/qvx_remote_ui_messages.h"

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qvx {

// The worker host's end of the application's remote-UI input channel: two fire-and-forget procedures that the
// transport runs on its request-reader thread, one call at a time in the order the application wrote them,
// never answering. The payload of deliver_ui_input is a "QUIE", "QIUT" or "QUIF" encoding for
// decode_remote_ui_input_payload; the state travels as its 20 raw bytes. Construct it only after the
// process's corvix runtime, which otherwise refuses with std::runtime_error; the most derived class names it
// and withdraws it (destroy()) before its own members go, so that no call runs into a half-destroyed object.
class QVX_Corvix_ui_input_receiver : public corvix::Derived_transceiver<QVX_Corvix_ui_input_receiver> {
public:
    static constexpr std::uint64_t deliver_ui_input_id = 0x8000000076554a04u;
    static constexpr std::uint64_t deliver_ui_state_id = 0x8000000076554a05u;

    QVX_Corvix_ui_input_receiver(const QVX_Corvix_ui_input_receiver&) = delete;
    QVX_Corvix_ui_input_receiver& operator=(const QVX_Corvix_ui_input_receiver&) = delete;

    virtual void deliver_ui_input(std::uint64_t session_id, std::uint64_t start_generation,
                                  const std::string& payload) = 0;
    virtual void deliver_ui_state(std::uint64_t session_id, std::uint64_t start_generation,
                                  const qvx_ui_state_message_t& state) = 0;

protected:
    // Takes an instance id of its own, unnamed, and exports both procedures. A second receiver in the process
    // shares their handlers; another handler already under either id throws "Explicit RPC id collision".
    QVX_Corvix_ui_input_receiver();
    // Withdraws state, then input.
    ~QVX_Corvix_ui_input_receiver() override;

private:
    std::function<void()> m_withdraw_input;
    std::function<void()> m_withdraw_state;
};

namespace ui_input_rpc {
// Strict (transported as a message even within this process) and fire-and-forget.
using deliver_ui_input =
    corvix::Transceiver::RPCTC_d<decltype(&QVX_Corvix_ui_input_receiver::deliver_ui_input),
                                 &QVX_Corvix_ui_input_receiver::deliver_ui_input,
                                 QVX_Corvix_ui_input_receiver::deliver_ui_input_id, false, true>;
using deliver_ui_state =
    corvix::Transceiver::RPCTC_d<decltype(&QVX_Corvix_ui_input_receiver::deliver_ui_state),
                                 &QVX_Corvix_ui_input_receiver::deliver_ui_state,
                                 QVX_Corvix_ui_input_receiver::deliver_ui_state_id, false, true>;
}

}
