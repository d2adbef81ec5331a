// msg send DIR NAME [--wait-readers R] MSG...
//   writes one message per MSG into the message ring NAME of the probe's peer
//   process in DIR (MSG: i32:N, u64:N, strings:A,B or string-len:L) and
//   prints {"sent":[{"ok","length","error"}...]}: the frame length of each
//   sent message, or the text that refused it.
// msg write-raw DIR NAME --wait-readers R (--bad-magic | --length N | --short | --vb-outside)
//   publishes one hand-made frame: a 64-byte prefix with a wrong magic or the
//   length field N, a u64 message only 64 bytes long, or a string message
//   whose buffer points past its frame; prints {"written":BYTES}.
// msg read DIR NAME --frames N [--timeout-ms T]
//   reads and decodes N frames (fewer when the writer closed or T ms passed)
//   and prints {"frames":[{"type","length","hex"}...]}, hex of at most the
//   first 256 bytes. A refused frame prints {"error","again"} with the texts
//   of that call and the next one, and exits 2.

#include "../support/probe_messages.h"
#include "json_line.h"
#include "probe_commands.h"
#include "ring_waits.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvix::probe {
namespace {

using namespace std::chrono_literals;
using namespace corvix::test;

constexpr auto private_directory = ring_directory_policy::private_directory;

// Builds the file name from the same peer id and zeros that run_read gives to Message_ring_R, so
// both sides must change together.
std::string ring_name(const char* kind)
{
    return get_base_filename(kind, probe_peer_id, 0, 0);
}

// Builds a message in the ring and completes its prefix before done_writing() publishes it. The
// length is copied out before that call too, so the message is not touched once readers may have
// it.
template <typename M, typename... Args> std::uint32_t send(Ring_W<char>& writer, const Args&... args)
{
    M* message = build<M>(writer, args...);
    message->prefix.sender_instance_id = probe_peer_id;
    message->prefix.receiver_instance_id = wildcard_local;
    const std::uint32_t length = message->prefix.bytes_to_next_message;
    writer.done_writing();
    return length;
}

// Splits the argument at its first colon: "i32:7" gives kind "i32" and value "7". Without a colon
// the whole argument is the kind and the value is empty, which the number conversions refuse by
// throwing. Whatever is thrown here becomes the error text of this one message in run_send.
std::uint32_t send_one(Ring_W<char>& writer, const std::string& argument)
{
    const std::size_t colon = argument.find(':');
    const std::string kind = argument.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
    if (kind == "i32")
        return send<I32_message>(writer, static_cast<std::int32_t>(std::stol(value)));
    if (kind == "u64")
        return send<U64_message>(writer, static_cast<std::uint64_t>(std::stoull(value)));
    if (kind == "strings") {
        const std::size_t comma = value.find(',');
        if (comma == std::string::npos)
            throw std::invalid_argument("strings:A,B needs two strings");
        // Only the first comma separates, so "strings:a,b,c" sends "a" and "b,c".
        return send<Strings_message>(writer, value.substr(0, comma), value.substr(comma + 1));
    }
    if (kind == "string-len")
        return send<Text_message>(writer, std::string(std::stoull(value), 'x'));
    throw std::invalid_argument("unknown message " + argument);
}

// A refused message does not stop those after it, and the exit status stays 0, so a caller must
// look at the "ok" of each entry.
int run_send(const char* directory, const char* kind, int argc, char** argv)
{
    int at = 0;
    std::optional<std::uint64_t> readers;
    if (argc >= 2 && std::strcmp(argv[0], "--wait-readers") == 0) {
        readers = std::stoull(argv[1]);
        at = 2;
    }
    // The writer has to exist before the wait, because the readers are counted through its control
    // block.
    Ring_W<char> writer(directory, ring_name(kind), Message_ring_R::ring_size, private_directory);
    if (readers && !wait_for_readers(*writer.control(), static_cast<int>(*readers)))
        return fail("readers did not come");
    std::string sent = "[";
    for (; at < argc; ++at) {
        Json_line result;
        try {
            const std::uint32_t length = send_one(writer, argv[at]);
            result.flag("ok", true).number("length", length).text("error", "");
        } catch (const std::exception& exception) {
            result.flag("ok", false).number("length", 0).text("error", exception.what());
        }
        // The list starts as "[", so a size above 1 means an entry is already there and a comma is
        // due.
        sent += (sent.size() > 1 ? "," : "") + result.object();
    }
    Json_line().raw("sent", sent + "]").emit();
    return 0;
}

// Expects the reader count in argv[1] and the frame option in argv[2]; only --length takes a value
// after it. The frame is complete in local memory before the ring is opened, so a wrong option
// creates no writer.
int run_write_raw(const char* directory, const char* kind, int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[0], "--wait-readers") != 0)
        return fail("msg write-raw needs --wait-readers R and one frame option");
    // Starts from a prefix with the right magic and a length equal to the 64-byte frame, so that
    // each option spoils one chosen property.
    Message_prefix prefix{};
    prefix.magic = message_magic;
    prefix.bytes_to_next_message = 64;
    prefix.sender_instance_id = probe_peer_id;
    prefix.receiver_instance_id = wildcard_local;
    std::vector<char> frame(64, 0);
    const std::string option = argv[2];
    if (option == "--bad-magic" && argc == 3) {
        prefix.magic = ~message_magic;
    } else if (option == "--length" && argc == 4) {
        // Only the field changes: the frame written stays 64 bytes whatever length it claims.
        prefix.bytes_to_next_message = static_cast<std::uint32_t>(std::stoull(argv[3]));
    } else if (option == "--short" && argc == 3) {
        // The 64 bytes are used up by the prefix, so the type promises a number for which the
        // frame has no room.
        prefix.message_type_id = U64_message::id();
    } else if (option == "--vb-outside" && argc == 3) {
        prefix.message_type_id = Text_message::id();
        prefix.bytes_to_next_message = sizeof(Text_message);
        frame.resize(sizeof(Text_message));
        // Eight payload bytes claimed 1000 bytes past the buffer, far beyond the frame's 80.
        const variable_buffer* buffer = &reinterpret_cast<const Text_message*>(frame.data())->body.text;
        const std::uint64_t record[2] = {8, 1000};
        // The pointer difference is the offset of body.text in the message, so the false record
        // lands exactly where a reader of Text_message looks for its buffer.
        std::memcpy(frame.data() + (reinterpret_cast<const char*>(buffer) - frame.data()), record, sizeof record);
    } else {
        return fail("msg write-raw needs one of --bad-magic, --length N, --short, --vb-outside");
    }
    // Copied after the resize above, which may move the frame's storage.
    std::memcpy(frame.data(), &prefix, sizeof prefix);
    Ring_W<char> writer(directory, ring_name(kind), Message_ring_R::ring_size, private_directory);
    if (!wait_for_readers(*writer.control(), std::stoi(argv[1])))
        return fail("readers did not come");
    std::memcpy(writer.prepare_write(frame.size(), 8), frame.data(), frame.size());
    writer.done_writing();
    Json_line().number("written", static_cast<std::int64_t>(frame.size())).emit();
    return 0;
}

// Dumps the frame from the first byte of its prefix, two digits a byte: 0x2f gives "2f", and an
// 80-byte frame 160 digits. It trusts the length field, so call it only for a frame that was
// fetched and decoded without an exception.
std::string hex_of(const Message_prefix& frame)
{
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&frame);
    const std::size_t length = std::min<std::size_t>(frame.bytes_to_next_message, 256);
    std::string hex;
    for (std::size_t at = 0; at < length; ++at) {
        hex += digits[bytes[at] >> 4];
        hex += digits[bytes[at] & 15];
    }
    return hex;
}

// As text the type keeps all 64 bits, even for a JSON parser that stores numbers as doubles. The
// longest result, "0x" with 16 digits and the terminator, needs 19 characters.
std::string type_text(std::uint64_t type)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(type));
    return text;
}

// The refusal of a frame and of the next attempt at it.
int refuse(const std::string& first, const std::string& again)
{
    Json_line().text("error", first).text("again", again).emit();
    return 2;
}

// Collects the accepted frames in a list that is printed only at the end. A refused frame returns
// at once through refuse(), so the frames accepted before it are not reported.
int run_read(const char* directory, const char* kind, int argc, char** argv)
{
    std::optional<std::uint64_t> frames;
    std::optional<std::uint64_t> timeout;
    // Takes the options in pairs and leaves a last argument without a partner unread; the odd
    // count is refused after the loop.
    for (int at = 0; at + 1 < argc; at += 2) {
        if (std::strcmp(argv[at], "--frames") == 0)
            frames = std::stoull(argv[at + 1]);
        else if (std::strcmp(argv[at], "--timeout-ms") == 0)
            timeout = std::stoull(argv[at + 1]);
        else
            return fail("unknown option");
    }
    if (!frames || argc % 2 != 0)
        return fail("msg read needs --frames N");
    Message_ring_R reader(directory, kind, probe_peer_id, 0, 0);
    // Declared after the reader, so it is destroyed before the reader it refers to.
    const Read_deadline deadline(reader, timeout);
    Ring_wait_hint hint = Ring_wait_hint::normal;
    std::string list = "[";
    for (std::uint64_t count = 0; count < *frames; ++count) {
        const Message_prefix* frame = nullptr;
        try {
            frame = reader.fetch_message(&hint);
        } catch (const corrupted_message_exception& first) {
            // Fetches once more to show how the reader answers after a refusal. An empty "again"
            // means that the second call did not throw this exception.
            try {
                reader.fetch_message(&hint);
                return refuse(first.what(), "");
            } catch (const corrupted_message_exception& again) {
                return refuse(first.what(), again.what());
            }
        }
        // No frame means the writer closed or the time ran out. This is not an error: the shorter
        // list is printed with exit status 0.
        if (!frame)
            break;
        try {
            // Called only for its exception; the output below is taken from the raw frame. The
            // retry decodes the same frame again without fetching another.
            decode_probe_message(*frame);
        } catch (const corrupted_message_exception& first) {
            try {
                decode_probe_message(*frame);
                return refuse(first.what(), "");
            } catch (const corrupted_message_exception& again) {
                return refuse(first.what(), again.what());
            }
        }
        list += (list.size() > 1 ? "," : "") + Json_line()
                                                   .text("type", type_text(frame->message_type_id))
                                                   .number("length", frame->bytes_to_next_message)
                                                   .text("hex", hex_of(*frame))
                                                   .object();
    }
    Json_line().raw("frames", list + "]").emit();
    return 0;
}

} // namespace

// Passes on the arguments after DIR and NAME, so the helpers count theirs from 0. Exceptions that
// leave a helper, such as one from a malformed number, become an error line with status 1, apart
// from the 2 of a refused frame.
int run_msg_command(int argc, char** argv)
{
    const char* usage = "usage: corvix_probe msg send DIR NAME [--wait-readers R] MSG... | msg write-raw DIR NAME "
                        "--wait-readers R (--bad-magic | --length N | --short | --vb-outside) | msg read DIR NAME "
                        "--frames N [--timeout-ms T]";
    try {
        if (argc >= 3 && std::strcmp(argv[0], "send") == 0)
            return run_send(argv[1], argv[2], argc - 3, argv + 3);
        if (argc >= 3 && std::strcmp(argv[0], "write-raw") == 0)
            return run_write_raw(argv[1], argv[2], argc - 3, argv + 3);
        if (argc >= 3 && std::strcmp(argv[0], "read") == 0)
            return run_read(argv[1], argv[2], argc - 3, argv + 3);
    } catch (const std::exception& exception) {
        return fail(exception.what());
    }
    // Reached when the subcommand is unknown or DIR or NAME is missing.
    return fail(usage);
}

} // namespace corvix::probe
