// Stands in for qvx_process_custody_owner, next to the fake-owner tests only: it speaks the owner's protocol
// but starts nothing, and misbehaves as the environment variable FAKE_OWNER_MODE says:
//   slow_settlement   reports an exit at once, and settles only 2.5 s after the stop request
//   unconfirmed       reports an exit at once, and answers the stop with an unconfirmed settlement
//   old_contract      reports an exit at once, and answers the stop with a settlement of contract version 1
//   wrong_identity    confirms the identity of another process
//   no_identity       never confirms the identity; writes "stop <grace>" to standard error on a stop request
// Every mode exits once the stop request is answered or the channel ends.

#include "process_custody/duplex_channel.h"
#include "process_custody/native_handle.h"
#include "process_custody/owner_protocol.h"

#include <qvx/platform/process_info.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace qvx::process_custody;

void send(Duplex_channel& channel, Owner_event_kind kind, std::int64_t pid,
          std::uint32_t contract_version = 2, std::uint32_t settlement = 0)
{
    Owner_event event;
    event.contract_version = contract_version;
    event.kind = static_cast<std::uint32_t>(kind);
    if (kind != Owner_event_kind::group_settlement)
        event.pid = pid;
    if (kind == Owner_event_kind::started)
        event.birth_token = qvx::platform::process_birth_token(pid);
    if (kind == Owner_event_kind::exited)
        event.exit_code = 0;
    event.settlement = settlement;
    detail::send_event(channel, event, nullptr);
}

// The grace of the stop request, or -1 when the channel ended first.
int wait_for_stop(Duplex_channel& channel)
{
    for (;;) {
        detail::Owner_message message;
        if (detail::receive_message(channel, &message, -1, nullptr) != 0)
            return -1;
        detail::close_start_descriptors(message.start);
        if (message.kind == static_cast<std::uint32_t>(detail::Owner_message_kind::stop))
            return static_cast<int>(message.stop_grace_ms);
    }
}

}

int main()
{
    const char* given = std::getenv("FAKE_OWNER_MODE");
    const std::string mode = given ? given : "";
    std::string error;
    Duplex_channel channel(3, 65536);
    if (!prepare_parent_process(&error) || !channel.prepare_for_owner(&error))
        return 2;
    detail::Owner_message start;
    if (detail::receive_message(channel, &start, 10000, nullptr) != 0)
        return 2;
    detail::close_start_descriptors(start.start);

    const std::int64_t root = getpid();
    send(channel, Owner_event_kind::started, root);
    if (mode != "no_identity")
        send(channel, Owner_event_kind::identity_confirmed, mode == "wrong_identity" ? root + 1 : root);
    const bool exits_at_once = mode == "slow_settlement" || mode == "unconfirmed" || mode == "old_contract";
    if (exits_at_once)
        send(channel, Owner_event_kind::exited, root);

    const int grace = wait_for_stop(channel);
    if (grace < 0)
        return 0;
    if (mode == "no_identity") {
        std::fprintf(stderr, "stop %d\n", grace);
        std::fflush(stderr);
    }
    if (mode == "slow_settlement")
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    if (!exits_at_once)
        send(channel, Owner_event_kind::exited, root);
    send(channel, Owner_event_kind::group_settlement, root, mode == "old_contract" ? 1 : 2,
         mode == "unconfirmed" ? 2 : 1);
    return 0;
}
