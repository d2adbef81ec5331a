#pragma once

// What a reader thread tells the code it runs: whether it delivers requests,
// which reader it belongs to, the frame being handled, and what is to run
// once the current handler has returned.

#include <corvix/detail/message_frame.h>

#include <functional>

namespace corvix {

class Process_message_reader;

extern thread_local bool tl_is_req_thread;
extern thread_local Process_message_reader* s_tl_current_request_reader;
// The frame whose handler runs on this thread; null between frames.
extern thread_local const Message_prefix* s_tl_current_message;
extern thread_local std::function<void()> tl_post_handler_function;
extern thread_local int tl_post_handler_depth;
// Set by an exported method that answers later, through a deferral.
extern thread_local bool s_tl_rpc_reply_deferred;

} // namespace corvix
