/*
 * Plays the host's side of the remote UI exchange on request: each exported call acts on the
 * bridge named in its arguments and answers with a text, which starts with "error: " when the work
 * failed. The announcing calls pick the store generation that later frame notices carry, so one of
 * them has to come before frames, clicks or file damage. A pattern frame is drawn into the shared
 * store, published there and then made known to the bridge by a notice. Input flows the other way,
 * into the receiver, whose record serves the decoded texts, the written lines and the painted
 * click.
 */
#include "surface_host_peer.h"

#include "hosted_worker/framebuffer_store_directory.h"
#include "hosted_worker/framebuffer_store_name.h"
#include "remote/qvx_corvix_ui_rpc.h"
#include "tests/remote/probe/roundtrip_lines.h"

#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_target.h>

#include <QFile>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <random>

namespace qvx::test {
namespace {

// Each use turns this into a deadline counted from its own call; an exception out of the wait
// becomes an "error: " answer.
constexpr auto reply_limit = std::chrono::seconds(20);

std::uint64_t bridge_id(const std::string& bridge)
{
    // The remembered id goes first, so the lookup cannot answer with the id of an earlier holder
    // of the same name.
    corvix::s_mproc->instance_name_cache.invalidate_name(bridge);
    return corvix::get_instance_id(bridge);
}

QJsonObject decoded_line(const Recording_ui_receiver::Call& call)
{
    // rfind with position 0 tests the prefix alone, so "state:6" takes the state branch and every
    // other text the input branch.
    QJsonObject line = call.text.rfind("state:", 0) == 0
                           ? remote_probe::state_line(call.session_id, call.start_generation, call.state)
                           : remote_probe::input_line(call.session_id, call.start_generation, call.input);
    // An input the receiver could not decode stands without a message, so it matches no line as sent.
    if (call.text == "undecodable")
        line.remove(QStringLiteral("input"));
    // QJsonValue has int, qint64 and double constructors, so a bare uint32 would be ambiguous;
    // qint64 holds its whole range.
    line.insert(QStringLiteral("frame_bytes"), static_cast<qint64>(call.frame_bytes));
    return line;
}

// Premultiplied ARGB32 words.
constexpr std::uint32_t red = 0xFFFF0000u;
// The alpha byte is FF in all five colours, so their premultiplied and plain values are the same.
constexpr std::uint32_t green = 0xFF00FF00u;
constexpr std::uint32_t blue = 0xFF0000FFu;
constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::uint32_t black = 0xFF000000u;

// The first matching test wins, so red takes the top-left corner from green. At 64 × 64 an eighth
// is 8: rows 0 to 7 are red, columns 0 to 7 below them green, and white needs x and y of at least
// 56. A side shorter than 8 divides to 0, and the areas that depend on it vanish.
std::uint32_t pattern_at(int x, int y, int width, int height)
{
    if (y < height / 8)
        return red;
    if (x < width / 8)
        return green;
    if (x >= width - width / 8 && y >= height - height / 8)
        return white;
    return blue;
}

// Rows are packed without padding: x 3, y 2 at width 64 gives (2 * 64 + 3) * 4 = byte 524. Nothing
// is checked here, so callers must keep x and y inside the frame.
void put(unsigned char* pixels, int width, int x, int y, std::uint32_t colour)
{
    std::memcpy(pixels + (std::size_t(y) * width + x) * 4, &colour, 4);
}

// Keeps the function that the export returned, which the destructor runs to take the call back.
template <typename Descriptor>
void export_into(Surface_host_peer& peer, std::vector<std::function<void()>>& list)
{
    list.push_back(peer.export_rpc_impl<Descriptor>());
}

}

Surface_host_peer::Surface_host_peer(const std::string& name)
{
    construct("", 0);
    export_into<surface_host_peer_rpc::receiver_instance>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::announce_surface>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::send_frames>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::decoded>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::write_decoded>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::announce_pattern>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::paint_click>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::crash_mid_frame>(*this, m_withdrawals);
    export_into<surface_host_peer_rpc::torment_file>(*this, m_withdrawals);
    // The name comes last: whoever finds the peer by it finds every call already exported.
    assign_name(name);
}

Surface_host_peer::~Surface_host_peer()
{
    // The calls are withdrawn, last one first, while the receiver and the store they use still
    // exist.
    for (auto it = m_withdrawals.rbegin(); it != m_withdrawals.rend(); ++it)
        (*it)();
    destroy();
}

std::uint64_t Surface_host_peer::receiver_instance()
{
    return m_receiver.instance_id();
}

std::string Surface_host_peer::announce_surface(const std::string& bridge, std::uint64_t session_id,
                                                std::uint64_t start_generation, const std::string& path)
{
    // A fresh generation is taken for a given path too, so notices sent afterwards name this
    // announcement and not the one before it.
    m_store_generation = next_framebuffer_store_generation();
    // A given path goes to the bridge as it stands, without being opened or checked; only an empty
    // one makes a 64 × 64 store here.
    std::string announced = path;
    if (announced.empty()) {
        m_store = std::make_unique<Framebuffer_store>(
            framebuffer_store_directory(),
            remote_ui_host_detail::make_remote_ui_surface_store_name(session_id, start_generation,
                                                                     m_store_generation),
            64, 64, m_store_generation);
        if (!m_store->is_mapped())
            return "error: no framebuffer store";
        announced = m_store->path().string();
    }
    try {
        // The reply's content is not looked at: only an exception counts as a failure.
        rpc_async_impl<ui_bridge_rpc::surface_created>(bridge_id(bridge), session_id, start_generation, announced,
                                                       m_store_generation,
                                                       static_cast<std::uint64_t>(::getpid()))
            .get_until(std::chrono::steady_clock::now() + reply_limit);
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
    return announced;
}

std::string Surface_host_peer::send_frames(const std::string& bridge, std::uint64_t session_id,
                                           std::uint64_t start_generation, std::uint64_t count)
{
    try {
        // One lookup serves the whole batch, so the notices and the closing cursor change go to
        // the same instance. With a count of 0 only the cursor change is sent, and its answer is
        // still awaited.
        const std::uint64_t target = bridge_id(bridge);
        for (std::uint64_t i = 0; i < count; ++i)
            QVX_Corvix_ui_bridge::rpc_frame_ready(target, session_id, start_generation, m_store_generation);
        rpc_async_impl<ui_bridge_rpc::cursor_changed>(target, session_id, start_generation, std::int32_t{0})
            .get_until(std::chrono::steady_clock::now() + reply_limit);
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
    return {};
}

std::string Surface_host_peer::announce_pattern(const std::string& bridge, std::uint64_t session_id,
                                                std::uint64_t start_generation, std::int32_t width,
                                                std::int32_t height)
{
    m_store_generation = next_framebuffer_store_generation();
    m_store = std::make_unique<Framebuffer_store>(
        framebuffer_store_directory(),
        remote_ui_host_detail::make_remote_ui_surface_store_name(session_id, start_generation, m_store_generation),
        width, height, m_store_generation);
    if (!m_store->is_mapped())
        return "error: no framebuffer store";
    // The size is kept for all later drawing and must match the store just made, because the pixel
    // offsets are computed from it.
    m_width = width;
    m_height = height;
    try {
        rpc_async_impl<ui_bridge_rpc::surface_created>(bridge_id(bridge), session_id, start_generation,
                                                       m_store->path().string(), m_store_generation,
                                                       static_cast<std::uint64_t>(::getpid()))
            .get_until(std::chrono::steady_clock::now() + reply_limit);
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
    // The frame follows the answered announcement, so its notice names a generation the bridge has
    // already been told of.
    const std::string published = publish_pattern(bridge, session_id, start_generation, nullptr);
    // An empty text from publish_pattern means success and is exchanged for the path; an error
    // text passes through unchanged.
    return published.empty() ? m_store->path().string() : published;
}

bool Surface_host_peer::draw_pattern(const qvx_ui_input_message_t* press)
{
    // Without a store, or when begin_frame gives no pixels, nothing is drawn or published and the
    // caller learns it from the false.
    unsigned char* pixels = m_store ? m_store->begin_frame(m_width, m_height) : nullptr;
    if (!pixels)
        return false;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            put(pixels, m_width, x, y, pattern_at(x, y, m_width, m_height));
    if (press) {
        // The marker reaches two pixels to each side and is clipped at the edges: a press at 0,0
        // leaves a 3 × 3 square.
        for (int y = press->y - 2; y <= press->y + 2; ++y)
            for (int x = press->x - 2; x <= press->x + 2; ++x)
                if (x >= 0 && y >= 0 && x < m_width && y < m_height)
                    put(pixels, m_width, x, y, black);
    }
    // Completes the frame that begin_frame opened; the pixels have to be finished before this.
    m_store->publish_frame(0, nullptr, 0);
    return true;
}

std::string Surface_host_peer::publish_pattern(const std::string& bridge, std::uint64_t session_id,
                                               std::uint64_t start_generation,
                                               const qvx_ui_input_message_t* press)
{
    // Drawing and publishing come before the notice, so whoever acts on the notice finds the new
    // frame in the store.
    if (!draw_pattern(press))
        return "error: no frame";
    return send_frames(bridge, session_id, start_generation, 1);
}

std::string Surface_host_peer::paint_click(const std::string& bridge, std::uint64_t session_id,
                                           std::uint64_t start_generation)
{
    // Has to be spelled exactly as the receiver writes its texts, since both the wait and the
    // search compare whole strings.
    const std::string press_text = "input:" + std::to_string(int(Remote_ui_input_kind::press));
    if (!m_receiver.wait_for(press_text))
        return "error: no press arrived";
    qvx_ui_input_message_t press;
    // There is no break, so the latest press wins: after presses at 10,20 and 30,40 the answer is
    // "30,40". A press recorded before this call satisfies the wait as well.
    for (const Recording_ui_receiver::Call& call : m_receiver.calls()) {
        if (call.text == press_text)
            press = call.input;
    }
    const std::string published = publish_pattern(bridge, session_id, start_generation, &press);
    return published.empty() ? std::to_string(press.x) + "," + std::to_string(press.y) : published;
}

std::string Surface_host_peer::crash_mid_frame()
{
    unsigned char* pixels = m_store ? m_store->begin_frame(m_width, m_height) : nullptr;
    if (!pixels)
        return "error: no frame";
    // Covers the first half of the pixels in row order: at 64 × 64 that is 2048 of 4096, the upper
    // 32 rows.
    for (int i = 0; i < m_width * m_height / 2; ++i)
        std::memcpy(pixels + std::size_t(i) * 4, &black, 4);
    // Raised before any publish_frame, so the frame stays begun and unfinished in the file, which
    // outlives the process.
    std::raise(SIGSEGV);
    return {};
}

std::string Surface_host_peer::torment_file(const std::string& bridge, std::uint64_t session_id,
                                            std::uint64_t start_generation, std::int32_t milliseconds)
{
    if (!m_store || !m_store->is_mapped())
        return "error: no framebuffer store";
    const std::string path = m_store->path().string();
    const auto full = off_t(m_store->file_size());
    unsigned char* const file = m_store->file_bytes();
    unsigned char header[Framebuffer_store::header_bytes];
    // Saved while the file is whole: cutting it to nothing discards the header, and growing it
    // back yields zero bytes.
    std::memcpy(header, file, sizeof header);
    std::mt19937 noise(std::random_device{}());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    long long rounds = 0;
    try {
        const std::uint64_t target = bridge_id(bridge);
        // Each notice waits for the owner's answer, so a starved owner stretches a flood: it ends at the
        // deadline, or the call would outlast the caller's wait for it.
        const auto flood = [&] {
            for (int i = 0; i < 50 && std::chrono::steady_clock::now() < deadline; ++i)
                QVX_Corvix_ui_bridge::rpc_frame_ready(target, session_id, start_generation,
                                                      m_store_generation);
        };
        // The file is written through the store's own mapping only while it is whole again: a host that
        // touched its cut file would fault itself.
        while (std::chrono::steady_clock::now() < deadline) {
            // The full length has to come last: it puts file pages behind the whole mapping again
            // before the writes below. Going from 0 to half is already a growth, so after the
            // three steps the file holds only zeros.
            for (const off_t length : {off_t(0), full / 2, full}) {
                if (::truncate(path.c_str(), length) != 0)
                    return "error: cannot cut the file";
                flood();
            }
            std::memcpy(file, header, sizeof header);
            // Even rounds draw a proper pattern frame, odd ones overwrite the slot headers with
            // noise, so the reader meets both in turn.
            if (rounds % 2 == 0) {
                draw_pattern(nullptr);
            } else {
                for (std::uint32_t slot = 0; slot < Framebuffer_store::slot_count; ++slot) {
                    // Slots lie one after another behind the file header: slot 1 starts at
                    // header_bytes + slot_size().
                    unsigned char* at = file + Framebuffer_store::header_bytes + slot * m_store->slot_size();
                    for (std::size_t i = 0; i < Framebuffer_store::slot_header_bytes; ++i)
                        at[i] = static_cast<unsigned char>(noise());
                }
            }
            flood();
            ++rounds;
        }
        // The deadline is checked between rounds, so a round that began has restored the full
        // length. The last one may have left noise in the slot headers, hence one more header and
        // pattern.
        std::memcpy(file, header, sizeof header);
        draw_pattern(nullptr);
        flood();
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
    return std::to_string(rounds);
}

std::string Surface_host_peer::decoded()
{
    std::string json = "[";
    for (const std::string& text : m_receiver.texts()) {
        // A size above 1 means a text already follows the bracket, so the comma goes only between
        // texts; no calls at all give "[]".
        if (json.size() > 1)
            json += ',';
        // The texts go in unescaped, which holds as long as the receiver's texts contain no quotes
        // or backslashes.
        json += '"' + text + '"';
    }
    return json + "]";
}

std::string Surface_host_peer::write_decoded(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    // Truncating drops the lines of an earlier write, and with nothing received the file is left
    // empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return "error: " + file.errorString().toStdString();
    for (const Recording_ui_receiver::Call& call : m_receiver.calls()) {
        if (file.write(remote_probe::json_line(decoded_line(call))) < 0)
            return "error: " + file.errorString().toStdString();
    }
    return {};
}

}
