#pragma once

// A worker host's remote UI side in a test swarm node: an input receiver that keeps what it decoded, and
// calls that make it announce a framebuffer store to the application's bridge and send frame notices, the
// way a host does.

#include "recording_ui_receiver.h"

#include "hosted_worker/framebuffer_store.h"

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

class Surface_host_peer : public corvix::Derived_transceiver<Surface_host_peer> {
public:
    explicit Surface_host_peer(const std::string& name);
    ~Surface_host_peer() override;

    // The instance id of the input receiver.
    std::uint64_t receiver_instance();
    // Creates a store of its own in the temporary directory (`path` empty) or takes `path` as its file, and
    // announces it with the next store generation and this process's id; answers the path, or "error: …".
    // Returns only when the bridge has answered, that is once the application's owner handled the surface.
    std::string announce_surface(const std::string& bridge, std::uint64_t session_id,
                                 std::uint64_t start_generation, const std::string& path);
    // Sends `count` frame notices of the announced store generation, then one cursor change and waits for
    // its answer: the bridge then has taken every notice.
    std::string send_frames(const std::string& bridge, std::uint64_t session_id, std::uint64_t start_generation,
                            std::uint64_t count);
    // What the receiver decoded so far, in order, as a JSON array of texts.
    std::string decoded();
    // Writes what the receiver decoded so far to the file, one JSON line per call in the round trip's form
    // with "frame_bytes"; answers "" or "error: …". The sender's earlier calls went through the same ring
    // and its reader serves them in order, so each of them has been decoded by the time this one runs.
    std::string write_decoded(const std::string& path);
    // A store of width × height announced like announce_surface, with one published frame of the test
    // pattern: a red band along the top, a green band down the left, a white square in the bottom-right
    // corner (each an eighth of the frame), blue elsewhere. Answers the path or "error: …".
    std::string announce_pattern(const std::string& bridge, std::uint64_t session_id,
                                 std::uint64_t start_generation, std::int32_t width, std::int32_t height);
    // Waits for a forwarded press, publishes the pattern with a black 5 × 5 square centred where it landed
    // and answers "x,y" of the press, or "error: …".
    std::string paint_click(const std::string& bridge, std::uint64_t session_id, std::uint64_t start_generation);
    // Starts a black frame, fills half of it and dies of SIGSEGV with the slot's lock odd.
    std::string crash_mid_frame();
    // For `milliseconds`, as a hostile host would: cuts the pattern's file to nothing and to half, grows it
    // back, writes its header and frames anew or fills its slot headers with noise, and floods frame notices
    // after each step; ends on a whole pattern frame. Answers the rounds done, or "error: …".
    std::string torment_file(const std::string& bridge, std::uint64_t session_id,
                             std::uint64_t start_generation, std::int32_t milliseconds);

private:
    // Publishes the pattern (and the marker, when a press is given) and sends its frame notice.
    std::string publish_pattern(const std::string& bridge, std::uint64_t session_id, std::uint64_t start_generation,
                                const qvx_ui_input_message_t* press);
    // Draws the pattern into the next slot, with a marker where the press landed when one is given.
    bool draw_pattern(const qvx_ui_input_message_t* press);

    std::vector<std::function<void()>> m_withdrawals;
    Recording_ui_receiver m_receiver;
    std::unique_ptr<Framebuffer_store> m_store;
    std::uint64_t m_store_generation = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

namespace surface_host_peer_rpc {
inline constexpr std::uint64_t base = (std::uint64_t{1} << 63) + 0x7657f100;
// clang-format off
using receiver_instance = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::receiver_instance), &Surface_host_peer::receiver_instance, base + 1, true, false>;
using announce_surface = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::announce_surface), &Surface_host_peer::announce_surface, base + 2, true, false>;
using send_frames = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::send_frames), &Surface_host_peer::send_frames, base + 3, true, false>;
using decoded = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::decoded), &Surface_host_peer::decoded, base + 4, true, false>;
using write_decoded = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::write_decoded), &Surface_host_peer::write_decoded, base + 5, true, false>;
using announce_pattern = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::announce_pattern), &Surface_host_peer::announce_pattern, base + 6, true, false>;
using paint_click = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::paint_click), &Surface_host_peer::paint_click, base + 7, true, false>;
using crash_mid_frame = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::crash_mid_frame), &Surface_host_peer::crash_mid_frame, base + 8, true, false>;
using torment_file = corvix::Transceiver::RPCTC_d<decltype(&Surface_host_peer::torment_file), &Surface_host_peer::torment_file, base + 9, true, false>;
// clang-format on
}

}
