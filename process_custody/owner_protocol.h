#pragma once

#include "process_custody/duplex_channel.h"
#include "process_custody/spawn_request.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace qvx::process_custody {

struct Pty_dimensions {
    std::uint16_t rows = 24;
    std::uint16_t columns = 80;
    std::uint16_t x_pixels = 0;
    std::uint16_t y_pixels = 0;
};

struct Owner_start_request {
    std::uint32_t mode = 0; // 0 plain, 1 pseudo-terminal, 2 confirmed execution
    bool inherit_standard_streams = false;
    Spawn_request spawn;
    Pty_dimensions pty;
};

enum class Owner_event_kind : std::uint32_t {
    started = 0,
    start_failed = 1,
    exited = 2,
    group_settlement = 3,
    identity_confirmed = 4,
};

struct Owner_event {
    std::uint32_t contract_version = 0;
    std::uint64_t birth_token = 0;
    bool start_flag = false;
    std::uint32_t kind = 1;
    std::int64_t pid = 0;
    std::int32_t exit_code = -1;
    std::int32_t signal = 0;
    std::uint32_t settlement = 0; // 0 not final, 1 settled, 2 unconfirmed
    int observer_handle = -1;
    int terminal_handle = -1;
    std::string text;
};

bool send_owner_start(Duplex_channel& channel, const Owner_start_request& request, std::string* error);
bool send_owner_start_until(Duplex_channel& channel, const Owner_start_request& request,
                            std::chrono::steady_clock::time_point deadline, std::string* error);
bool send_owner_stop(Duplex_channel& channel, int grace_ms, std::string* error);
bool send_owner_resize(Duplex_channel& channel, Pty_dimensions dimensions, std::string* error);

// Result in Receive_status numbering; 4 also for a message that is not an event.
int receive_owner_event(Duplex_channel& channel, Owner_event* event, int timeout_ms, std::string* error);

namespace detail {

enum class Owner_message_kind : std::uint32_t { start = 1, stop = 2, resize = 3, event = 4 };

// Owns the descriptors it carries: the start's inherited parent handles,
// or the event's two handles.
struct Owner_message {
    std::uint32_t kind = 0;
    Owner_start_request start;
    Owner_event event;
    std::uint32_t stop_grace_ms = 0;
    Pty_dimensions resize;
};

bool send_event(Duplex_channel& channel, const Owner_event& event, std::string* error);
int receive_message(Duplex_channel& channel, Owner_message* message, int timeout_ms, std::string* error);
void close_start_descriptors(Owner_start_request& request);

} // namespace detail
} // namespace qvx::process_custody
