/*
 * Runs the two threads that read one peer's request ring and reply ring. Each loop fetches a
 * frame, exposes it through s_tl_current_message, routes it and then publishes its progress, which
 * others wait for under the delivery mutex. Replies complete calls waiting in this process or, in
 * the coordinator's process, may be relayed to the common reply ring. A null frame or an exception
 * ends the loop, after which the thread marks itself finished, wakes the waiters and closes its
 * reading session.
 */
#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/reader_shared.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/signal_handling.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/transceiver.h>

#include <cstring>
#include <exception>

namespace corvix {
namespace detail {
extern thread_local std::vector<const Transceiver*>* tl_executing_rpc_targets;
} // namespace detail

namespace {

// The text belongs to the exception object, so the pointer is good only while the caller is still
// handling that exception.
const char* what_of(std::exception_ptr exception)
{
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

} // namespace

void Process_message_reader::Shared::request_reader_function()
{
    install_signal_handler();
    tl_is_req_thread = true;
    s_tl_current_request_reader = owner;
    progress->request_finished = false;
    publish_progress(*requests, progress->request_delivered);
    Ring_wait_hint hint = Ring_wait_hint::park_at_once;
    try {
        while (state.load() != stopping) {
            // The next fetch reuses the buffer that holds the previous frame, so the pointer to it
            // is cleared first.
            s_tl_current_message = nullptr;
            const Message_prefix* frame = requests->fetch_message(&hint);
            if (!frame)
                break;
            s_tl_current_message = frame;
            if (route_request(*frame, hint))
                detail::run_post_handler();
            publish_progress(*requests, progress->request_delivered);
        }
    } catch (...) {
        s_tl_current_message = nullptr;
        retire_after_failure("request", what_of(std::current_exception()));
    }
    progress->request_delivered = requests->delivered_sequence();
    progress->request_finished = true;
    if (!runtime_gone) {
        // A waiter tests its condition under this mutex. Notifying under it too keeps the wake-up
        // from falling between that test and the wait.
        const std::lock_guard<std::mutex> lock(s_mproc->delivery_mutex);
        s_mproc->delivery_condition.notify_all();
    }
    end_reading_session(*requests, request_session);
    tl_is_req_thread = false;
    s_tl_current_request_reader = nullptr;
    s_tl_current_message = nullptr;
    tl_post_handler_function = nullptr;
    delete detail::tl_executing_rpc_targets;
    detail::tl_executing_rpc_targets = nullptr;
}

void Process_message_reader::Shared::reply_reader_function()
{
    install_signal_handler();
    progress->reply_finished = false;
    publish_progress(*replies, progress->reply_delivered);
    Ring_wait_hint hint = Ring_wait_hint::park_at_once;
    const std::uint64_t own = process_index_of(s_mproc_id);
    try {
        while (state.load() != stopping) {
            // The delivered sequence already counts a frame when it is fetched. Releasing at the
            // top of the next round lets a flush return only after that frame has been handled.
            release_flush_waiters();
            s_tl_current_message = nullptr;
            const Message_prefix* frame = replies->fetch_message(&hint);
            if (!frame)
                break;
            s_tl_current_message = frame;
            const std::uint64_t receiver = frame->receiver_instance_id;
            const std::uint64_t index = process_index_of(receiver);
            // A frame whose sender fails the check is dropped, yet it still counts as progress
            // below, so nobody waits for it in vain.
            if (!validate_relay_sender(*frame, peer, "reply")) {
            } else if (receiver == wildcard_local) {
                log_raw(log_level::verbose, "Dropped reply message with an invalid local receiver.\n");
            } else {
                // Replies meant for other processes leave the hint alone, so outside the
                // coordinator's process they do not keep this thread from parking at once.
                if (s_coord || index == 1 || index == own)
                    hint = Ring_wait_hint::normal;
                if (index == 1 || index == own) {
                    // While the process is not running, only replies to or from the coordinator
                    // get through.
                    if (running_now() || (s_coord && receiver == s_coord_id) ||
                        frame->sender_instance_id == s_coord_id)
                        complete_reply(*frame);
                } else if (s_coord && !own_rings()) {
                    relay(*frame, false);
                }
            }
            publish_progress(*replies, progress->reply_delivered);
        }
    } catch (...) {
        s_tl_current_message = nullptr;
        retire_after_failure("reply", what_of(std::current_exception()));
    }
    s_tl_current_message = nullptr;
    publish_progress(*replies, progress->reply_delivered);
    progress->reply_finished = true;
    {
        const std::lock_guard<std::mutex> lock(s_mproc->delivery_mutex);
        s_mproc->delivery_condition.notify_all();
    }
    end_reading_session(*replies, reply_session);
}

void Process_message_reader::Shared::complete_reply(const Message_prefix& frame)
{
    std::vector<Return_handler> handlers;
    {
        // The handlers are copied out and called after the map is released, so they may use the
        // map themselves. A receiver that is no longer registered drops the reply.
        auto instances = s_mproc->instance_map.scoped();
        const auto found = instances->find(frame.receiver_instance_id);
        if (found == instances->end())
            return;
        handlers = found->second->return_handlers_for(frame.function_instance_id);
    }
    // Every call of this process that waits under this id hears the reply.
    for (const Return_handler& handler : handlers) {
        if (frame.message_type_id == rpc_reply_type_id)
            handler.on_return(frame);
        else if (frame.message_type_id == rpc_deferral_type_id)
            handler.on_deferral(frame);
        else
            handler.on_exception(frame);
    }
}

void Process_message_reader::Shared::release_flush_waiters()
{
    Managed_process& process = *s_mproc;
    bool released = false;
    {
        const std::lock_guard<std::mutex> lock(process.flush_mutex);
        const std::uint64_t delivered = replies->delivered_sequence();
        // With 100, 200 and 300 queued and 250 delivered, the first two are removed and 300 stays.
        while (!process.flush_queue.empty() && process.flush_queue.front() <= delivered) {
            process.flush_queue.pop_front();
            released = true;
        }
    }
    // Flushes of other peers wait on the same condition: a single wake-up could reach one of them instead.
    if (released)
        process.flush_condition.notify_all();
}

void Process_message_reader::Shared::relay(const Message_prefix& frame, bool request)
{
    Ring_W<char>& ring = request ? *s_mproc->request_ring : *s_mproc->reply_ring;
    char* copy = ring.prepare_write(frame.bytes_to_next_message, 1);
    // The whole frame is copied first, as it would otherwise overwrite the two fields below. These
    // replace whatever the sender wrote there: a request gets this reader's custody and
    // occurrence, from which the coordinator tells who is calling, and a reply gets zeros. Readers
    // see the frame only after done_writing.
    std::memcpy(copy, &frame, frame.bytes_to_next_message);
    auto* prefix = reinterpret_cast<Message_prefix*>(copy);
    prefix->reader_custody_identity = request ? custody : 0;
    prefix->reader_occurrence = request ? occurrence : 0;
    ring.done_writing();
}

} // namespace corvix
