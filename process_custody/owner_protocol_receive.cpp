#include "process_custody/native_handle.h"
#include "process_custody/owner_protocol.h"
#include "process_custody/owner_wire.h"
#include "process_custody/process_observers.h"

#include <algorithm>
#include <utility>

namespace qvx::process_custody {
namespace {

using Clock = std::chrono::steady_clock;
namespace wire = detail::wire;

constexpr int receive_failed = static_cast<int>(Receive_status::failed);

// Closes every received descriptor that was not handed on.
class Received_descriptors {
public:
    Received_descriptors() = default;
    Received_descriptors(const Received_descriptors&) = delete;
    Received_descriptors& operator=(const Received_descriptors&) = delete;
    ~Received_descriptors()
    {
        for (const int descriptor : list)
            close_native_handle(descriptor);
    }
    int release(std::size_t index) { return std::exchange(list[index], -1); }
    std::vector<int> list;
};

class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t number()
    {
        if (size_ - position_ < 4)
            return invalidate();
        const std::uint32_t value = wire::read_number(data_ + position_);
        position_ += 4;
        return value;
    }
    Pty_dimensions dimensions()
    {
        std::uint32_t values[4];
        for (auto& value : values) {
            value = number();
            if (value > wire::max_dimension)
                invalidate();
        }
        return Pty_dimensions{static_cast<std::uint16_t>(values[0]), static_cast<std::uint16_t>(values[1]),
                              static_cast<std::uint16_t>(values[2]), static_cast<std::uint16_t>(values[3])};
    }
    std::string text()
    {
        const std::uint32_t length = number();
        if (!valid_ || length > size_ - position_) {
            invalidate();
            return {};
        }
        std::string value(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        if (value.find('\0') != std::string::npos)
            invalidate();
        return value;
    }
    void skip(std::size_t count) { position_ += count; }
    std::size_t remaining() const { return size_ - position_; }
    bool at_end() const { return position_ == size_; }
    bool valid() const { return valid_; }
    std::uint32_t invalidate()
    {
        valid_ = false;
        position_ = size_;
        return 0;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool valid_ = true;
};

struct Extension_header {
    std::uint32_t tag = 0;
    std::uint32_t version = 0;
    std::uint32_t length = 0;
};

// False when the record's header is cut short or its value overruns.
bool next_extension(Decoder& decoder, Extension_header* header)
{
    header->tag = decoder.number();
    header->version = decoder.number();
    header->length = decoder.number();
    return decoder.valid() && header->length <= decoder.remaining();
}

bool decode_start(Decoder& decoder, Received_descriptors& descriptors, Owner_start_request* start)
{
    start->mode = decoder.number();
    const std::uint32_t inherit = decoder.number();
    if (start->mode > wire::max_mode || inherit > 1)
        return false;
    start->inherit_standard_streams = inherit == 1;
    start->pty = decoder.dimensions();
    start->spawn.executable = decoder.text();
    start->spawn.working_directory = decoder.text();
    const std::uint32_t argument_count = decoder.number();
    if (!decoder.valid() || argument_count > wire::max_count)
        return false;
    for (std::uint32_t index = 0; index < argument_count && decoder.valid(); ++index) {
        const std::uint32_t form = decoder.number();
        if (form == wire::argument_text) {
            start->spawn.arguments.emplace_back(decoder.text());
        } else if (form == wire::argument_inherited) {
            start->spawn.arguments.emplace_back(inherited_argument(decoder.number()));
        } else {
            return false;
        }
    }
    const std::uint32_t environment_count = decoder.number();
    if (!decoder.valid() || environment_count > wire::max_count)
        return false;
    for (std::uint32_t index = 0; index < environment_count && decoder.valid(); ++index) {
        start->spawn.environment.push_back(decoder.text());
    }
    const std::uint32_t mapped = decoder.number();
    const std::size_t passed = descriptors.list.size();
    if (!decoder.valid() || mapped > wire::max_count || mapped > passed)
        return false;
    std::vector<std::uint32_t> child_numbers(mapped);
    for (auto& child_number : child_numbers) {
        child_number = decoder.number();
        if (child_number >= 0x80000000U)
            return false;
    }
    bool named_descriptor_seen = false;
    while (decoder.valid() && !decoder.at_end()) {
        Extension_header header;
        if (!next_extension(decoder, &header))
            return false;
        if (header.tag != wire::start_flag_tag || header.version != 1) {
            decoder.skip(header.length);
            continue;
        }
        // A descriptor named for the child's own use: checked, not kept.
        if (named_descriptor_seen || header.length < 8)
            return false;
        named_descriptor_seen = true;
        const std::size_t before = decoder.remaining();
        const std::uint32_t index = decoder.number();
        decoder.text();
        if (!decoder.valid() || before - decoder.remaining() != header.length)
            return false;
        if (index < mapped || index >= passed)
            return false;
    }
    if (!decoder.valid())
        return false;
    for (std::size_t index = 0; index < mapped; ++index) {
        start->spawn.inherited.push_back(
            {descriptors.release(index), static_cast<int>(child_numbers[index])});
    }
    return true;
}

bool decode_event(Decoder& decoder, Received_descriptors& descriptors, Owner_event* event)
{
    event->kind = decoder.number();
    event->pid = static_cast<std::int32_t>(decoder.number());
    event->exit_code = static_cast<std::int32_t>(decoder.number());
    event->signal = static_cast<std::int32_t>(decoder.number());
    event->settlement = decoder.number();
    event->text = decoder.text();
    if (!decoder.valid() || event->kind > wire::max_event_kind || event->settlement > wire::max_settlement) {
        return false;
    }
    bool token_form = false;
    while (!decoder.at_end()) {
        Extension_header header;
        if (!next_extension(decoder, &header))
            return false;
        const bool current = header.version == 1;
        if (header.tag == wire::contract_version_tag && current && header.length == 4) {
            const std::uint32_t value = decoder.number();
            event->contract_version = value == 1 || value == 2 ? value : 0;
        } else if (header.tag == wire::birth_token_tag) {
            token_form = true;
            if (current && header.length == 8) {
                const std::uint64_t high = decoder.number();
                event->birth_token = (high << 32) | decoder.number();
            } else {
                decoder.skip(header.length);
            }
        } else if (header.tag == wire::start_flag_tag && current && header.length == 4) {
            const std::uint32_t value = decoder.number();
            if (value > 1)
                return false;
            event->start_flag = value == 1;
        } else {
            decoder.skip(header.length);
        }
    }
    const bool started = event->kind == static_cast<std::uint32_t>(Owner_event_kind::started);
    if (event->start_flag && !started)
        return false;
    const std::size_t count = descriptors.list.size();
    if (token_form) {
        if (!started || count > 1)
            return false;
        if (count == 1)
            event->terminal_handle = descriptors.release(0);
        return true;
    }
    if (count > 2 || (started && count == 0) || (!started && count > 0))
        return false;
    if (count >= 1)
        event->observer_handle = descriptors.release(0);
    if (count == 2)
        event->terminal_handle = descriptors.release(1);
    return true;
}

bool decode_payload(const std::vector<std::uint8_t>& payload, Received_descriptors& descriptors,
                    detail::Owner_message* message)
{
    Decoder decoder(payload.data(), payload.size());
    if (decoder.number() != wire::version)
        return false;
    message->kind = decoder.number();
    switch (static_cast<detail::Owner_message_kind>(message->kind)) {
    case detail::Owner_message_kind::start:
        return decode_start(decoder, descriptors, &message->start) && decoder.at_end();
    case detail::Owner_message_kind::stop:
        message->stop_grace_ms = decoder.number();
        return decoder.valid() && decoder.at_end() && descriptors.list.empty() &&
               message->stop_grace_ms <= wire::max_stop_grace_ms;
    case detail::Owner_message_kind::resize:
        message->resize = decoder.dimensions();
        return decoder.valid() && decoder.at_end() && descriptors.list.empty();
    case detail::Owner_message_kind::event:
        return decode_event(decoder, descriptors, &message->event) && decoder.valid();
    }
    return false;
}

// Appends one fragment's chunk; `total` is 0 before the first fragment.
bool append_fragment(const std::uint8_t* fragment, std::size_t size, std::vector<std::uint8_t>& payload,
                     std::uint32_t* total)
{
    if (size < wire::fragment_header_bytes)
        return false;
    const std::uint32_t version = wire::read_number(fragment);
    const std::uint32_t kind = wire::read_number(fragment + 4);
    const std::uint32_t announced = wire::read_number(fragment + 8);
    const std::uint32_t offset = wire::read_number(fragment + 12);
    const std::size_t chunk = size - wire::fragment_header_bytes;
    if (version != wire::version || kind != wire::fragment_kind || announced < 1 ||
        announced > wire::max_payload_bytes || offset != payload.size() ||
        (*total != 0 && announced != *total) || chunk == 0 || chunk > announced - offset) {
        return false;
    }
    *total = announced;
    payload.insert(payload.end(), fragment + wire::fragment_header_bytes, fragment + size);
    return true;
}

} // namespace

namespace detail {

void close_start_descriptors(Owner_start_request& request)
{
    for (const Inherited_descriptor& entry : request.spawn.inherited) {
        close_native_handle(entry.parent_handle);
    }
    request.spawn.inherited.clear();
}

int receive_message(Duplex_channel& channel, Owner_message* message, int timeout_ms, std::string* error)
{
    const auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return receive_failed;
    };
    std::vector<std::uint8_t> buffer(wire::fragment_bytes);
    Receive_result first = channel.receive(buffer.data(), buffer.size(), timeout_ms);
    Received_descriptors descriptors;
    descriptors.list = std::move(first.descriptors);
    if (first.status != Receive_status::received) {
        if (first.status == Receive_status::failed) {
            return fail("owner control receive failed: " + std::to_string(first.error));
        }
        return static_cast<int>(first.status);
    }
    std::vector<std::uint8_t> payload;
    std::uint32_t total = 0;
    if (!append_fragment(buffer.data(), first.size, payload, &total)) {
        return fail("malformed owner control fragment");
    }
    const auto budget_end = Clock::now() + std::chrono::milliseconds(wire::reassembly_budget_ms);
    while (payload.size() < total) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(budget_end - Clock::now()).count();
        Receive_result next =
            channel.receive(buffer.data(), buffer.size(), static_cast<int>(std::max<long long>(left, 0)));
        const bool carried_descriptors = !next.descriptors.empty();
        for (const int descriptor : next.descriptors)
            close_native_handle(descriptor);
        if (next.status != Receive_status::received || carried_descriptors) {
            std::string text = "incomplete owner control request";
            if (next.status == Receive_status::failed) {
                text += ": native receive error " + std::to_string(next.error);
            }
            return fail(std::move(text));
        }
        if (!append_fragment(buffer.data(), next.size, payload, &total)) {
            return fail("malformed owner control fragment");
        }
    }
    Owner_message decoded;
    if (!decode_payload(payload, descriptors, &decoded)) {
        close_start_descriptors(decoded.start);
        close_native_handle(std::exchange(decoded.event.observer_handle, -1));
        close_native_handle(std::exchange(decoded.event.terminal_handle, -1));
        return fail("malformed owner control message");
    }
    *message = std::move(decoded);
    return static_cast<int>(Receive_status::received);
}

} // namespace detail

int receive_owner_event(Duplex_channel& channel, Owner_event* event, int timeout_ms, std::string* error)
{
    detail::Owner_message message;
    const int result = detail::receive_message(channel, &message, timeout_ms, error);
    if (result != 0)
        return result;
    if (message.kind != static_cast<std::uint32_t>(detail::Owner_message_kind::event)) {
        detail::close_start_descriptors(message.start);
        if (error)
            *error = "unexpected owner control message";
        return receive_failed;
    }
    *event = std::move(message.event);
    if (event->kind == static_cast<std::uint32_t>(Owner_event_kind::started) && event->birth_token != 0) {
        event->observer_handle = open_process_observer(event->pid, event->birth_token, nullptr);
    }
    return 0;
}

} // namespace qvx::process_custody
