#pragma once

// The calls between the application's remote UI bridge and a worker host's input receiver, as both programs
// must declare them: the transport names a call without a fixed id after its full signature (class, member,
// argument and result types, flags), and lays out every call's arguments from their types. Standard C++ and
// corvix only, so that the worker host includes the same declarations.

#include "remote/qvx_remote_ui_messages.h"

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qvx {

// The application's endpoint for a worker host's surfaces, frames, cursors and input capabilities. The first
// two arguments of every call are the session id and the start generation. Live from the end of construction;
// the remote runtime publishes it under a name of its choosing.
class QVX_Corvix_ui_bridge : public corvix::Derived_transceiver<QVX_Corvix_ui_bridge> {
public:
    QVX_Corvix_ui_bridge();
    ~QVX_Corvix_ui_bridge() override;

    // The blocking calls of the exports below on the bridge `target`: carried out directly when it lives in
    // this process, else sent; the one-way ones return once the request is written.
    static std::string rpc_surface_created(std::uint64_t target, std::uint64_t session_id,
                                           std::uint64_t start_generation,
                                           const std::string& framebuffer_path,
                                           std::uint64_t store_generation, std::uint64_t producer_process_id);
    static std::string rpc_surface_destroyed(std::uint64_t target, std::uint64_t session_id,
                                             std::uint64_t start_generation);
    static std::string rpc_cursor_changed(std::uint64_t target, std::uint64_t session_id,
                                          std::uint64_t start_generation, std::int32_t cursor);
    static void rpc_frame_ready(std::uint64_t target, std::uint64_t session_id,
                                std::uint64_t start_generation, std::uint64_t store_generation);
    static void rpc_touch_input_supported(std::uint64_t target, std::uint64_t session_id,
                                          std::uint64_t start_generation, bool supported);
    static void rpc_file_drop_supported(std::uint64_t target, std::uint64_t session_id,
                                        std::uint64_t start_generation, bool supported);
    static void rpc_render_scale_supported(std::uint64_t target, std::uint64_t session_id,
                                           std::uint64_t start_generation, bool supported);

    // The reply-bearing calls answer an empty text.
    std::string surface_created(std::uint64_t session_id, std::uint64_t start_generation,
                                const std::string& framebuffer_path, std::uint64_t store_generation,
                                std::uint64_t producer_process_id);
    std::string surface_destroyed(std::uint64_t session_id, std::uint64_t start_generation);
    std::string cursor_changed(std::uint64_t session_id, std::uint64_t start_generation, std::int32_t cursor);
    void frame_ready(std::uint64_t session_id, std::uint64_t start_generation,
                     std::uint64_t store_generation);
    void touch_input_supported(std::uint64_t session_id, std::uint64_t start_generation, bool supported);
    void file_drop_supported(std::uint64_t session_id, std::uint64_t start_generation, bool supported);
    void render_scale_supported(std::uint64_t session_id, std::uint64_t start_generation, bool supported);

private:
    std::function<void()> m_withdraw_surface_created;
    std::function<void()> m_withdraw_surface_destroyed;
    std::function<void()> m_withdraw_cursor_changed;
    std::function<void()> m_withdraw_frame_ready;
    std::function<void()> m_withdraw_touch_input_supported;
    std::function<void()> m_withdraw_file_drop_supported;
    std::function<void()> m_withdraw_render_scale_supported;
};

// A worker host's endpoint for remote UI input, defined and published by the worker host: two fire-and-forget
// procedures that the transport runs on its request-reader thread, one call at a time in the order the
// application wrote them, never answering, and never called directly in-process. The payload of
// deliver_ui_input is a "QUIE" record, a "QIUT" packet or a "QUIF" packet; the state travels as its 20 raw
// bytes. Construct it only after the process's corvix runtime, which otherwise refuses with
// std::runtime_error; the most derived class names it and withdraws it (destroy()) before its own members go,
// so that no call runs into a half-destroyed object.
class QVX_Corvix_ui_input_receiver : public corvix::Derived_transceiver<QVX_Corvix_ui_input_receiver> {
public:
    QVX_Corvix_ui_input_receiver(const QVX_Corvix_ui_input_receiver&) = delete;
    QVX_Corvix_ui_input_receiver& operator=(const QVX_Corvix_ui_input_receiver&) = delete;

    // The one-way calls of the exports below on the receiver `target`, always through the rings; they
    // return once the request is written.
    static void rpc_deliver_ui_input(std::uint64_t target, std::uint64_t session_id,
                                     std::uint64_t start_generation, const std::string& payload);
    static void rpc_deliver_ui_state(std::uint64_t target, std::uint64_t session_id,
                                     std::uint64_t start_generation, const qvx_ui_state_message_t& state);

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

namespace ui_bridge_rpc {
using Bridge = QVX_Corvix_ui_bridge;
// clang-format off
using surface_created = corvix::Transceiver::RPCTC_d<decltype(&Bridge::surface_created), &Bridge::surface_created, 0, true, false>;
using surface_destroyed = corvix::Transceiver::RPCTC_d<decltype(&Bridge::surface_destroyed), &Bridge::surface_destroyed, 0, true, false>;
using cursor_changed = corvix::Transceiver::RPCTC_d<decltype(&Bridge::cursor_changed), &Bridge::cursor_changed, 0, true, false>;
using frame_ready = corvix::Transceiver::RPCTC_d<decltype(&Bridge::frame_ready), &Bridge::frame_ready, 0, true, true>;
using touch_input_supported = corvix::Transceiver::RPCTC_d<decltype(&Bridge::touch_input_supported), &Bridge::touch_input_supported, 0, true, true>;
using file_drop_supported = corvix::Transceiver::RPCTC_d<decltype(&Bridge::file_drop_supported), &Bridge::file_drop_supported, 0, true, true>;
using render_scale_supported = corvix::Transceiver::RPCTC_d<decltype(&Bridge::render_scale_supported), &Bridge::render_scale_supported, 0, true, true>;
// clang-format on
} // namespace ui_bridge_rpc

namespace ui_input_rpc {
using Receiver = QVX_Corvix_ui_input_receiver;
inline constexpr std::uint64_t deliver_ui_input_id = 0x8000000076554a04;
inline constexpr std::uint64_t deliver_ui_state_id = 0x8000000076554a05;
// clang-format off
using deliver_ui_input = corvix::Transceiver::RPCTC_d<decltype(&Receiver::deliver_ui_input), &Receiver::deliver_ui_input, deliver_ui_input_id, false, true>;
using deliver_ui_state = corvix::Transceiver::RPCTC_d<decltype(&Receiver::deliver_ui_state), &Receiver::deliver_ui_state, deliver_ui_state_id, false, true>;
// clang-format on
} // namespace ui_input_rpc

}
