#include "qvx_bounded_rpc_queue.h"

#include <corvix/detail/rpc_exceptions.h>

namespace qvx {

namespace {

using binary_rpc_detail::diagnostic_now_ns;
using bounded_rpc_queue_detail::Diagnostic_event;

constexpr const char* deadline_expired_text = "Binary delivery deadline expired";
constexpr const char* queue_closed_text = "Binary delivery queue was closed";
constexpr const char* reply_failed_text = "Binary delivery RPC failed";

std::uint64_t steady_ns(QVX_Bounded_rpc_queue::Clock::time_point at)
{
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    return since > 0 ? static_cast<std::uint64_t>(since) : 0;
}

template <typename Callable, typename... Args> void call_swallowing(const Callable& callable, Args&&... args)
{
    try {
        callable(std::forward<Args>(args)...);
    } catch (...) {
    }
}

}

QVX_Bounded_rpc_queue::QVX_Bounded_rpc_queue(
    std::size_t max_in_flight, std::size_t max_in_flight_bytes,
    std::shared_ptr<binary_rpc_detail::Binary_rpc_diagnostics> diagnostics)
    : max_in_flight(max_in_flight), max_in_flight_bytes(max_in_flight_bytes),
      diagnostics(std::move(diagnostics))
{
}

QVX_Bounded_rpc_queue::~QVX_Bounded_rpc_queue()
{
    close();
    cancel_credit_notification();
    if (reaper.joinable())
        reaper.join();
    std::optional<binary_rpc_detail::diagnostic_snapshot_t> row;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        row = capture_diagnostic(Diagnostic_event::final, 0, std::nullopt, "");
    }
    write(row);
    // The recorder's last owner appends the timing rows and the summary.
    diagnostics.reset();
}

QVX_Bounded_rpc_queue::Admission
QVX_Bounded_rpc_queue::admit(std::size_t bytes, Clock::time_point deadline,
                             std::function<std::string(Clock::time_point)> wait_for_reply,
                             std::function<void(const std::string&)> on_complete)
{
    std::unique_lock<std::mutex> lock(mutex);
    const std::uint64_t sequence = diagnostics ? ++diagnostic_sequence : 0;
    if (closed)
        return {
            {},
            refuse(std::move(lock), Diagnostic_event::rejected, sequence, deadline, "closed", queue_closed)};
    // The deadline comes first: a caller that waited too long learns that, whatever it sends.
    if (Clock::now() >= deadline)
        return {{},
                refuse(std::move(lock), Diagnostic_event::rejected, sequence, deadline, "admission_deadline",
                       submission_failed)};
    if (bytes > max_in_flight_bytes)
        return {{},
                refuse(std::move(lock), Diagnostic_event::rejected, sequence, deadline, "payload_limit",
                       too_large)};
    if (in_flight == max_in_flight || bytes > max_in_flight_bytes - in_flight_bytes)
        return {{},
                refuse(std::move(lock), Diagnostic_event::backpressure, sequence, deadline, "window_full",
                       window_full)};
    Request request;
    request.bytes = bytes;
    request.deadline = deadline;
    request.wait_for_reply = std::move(wait_for_reply);
    request.on_complete = std::move(on_complete);
    request.sequence = sequence;
    if (diagnostics) {
        request.timing.request = sequence;
        request.timing.bytes = bytes;
        request.timing.submit_thread_id = binary_rpc_detail::diagnostic_thread_id();
        request.timing.submit_begin_ns = diagnostic_now_ns();
    }
    requests.push_back(std::move(request));
    return {std::move(lock), admitted};
}

void QVX_Bounded_rpc_queue::start_reaper()
{
    if (!reaper.joinable())
        reaper = std::thread([this] { reap(); });
}

int QVX_Bounded_rpc_queue::withdraw(Admission admission, std::string_view error)
{
    const Request request = std::move(requests.back());
    requests.pop_back();
    return refuse(std::move(admission.lock), Diagnostic_event::rejected, request.sequence, request.deadline,
                  "submission_exception", submission_failed, error);
}

int QVX_Bounded_rpc_queue::confirm(Admission admission)
{
    Request& request = requests.back();
    if (diagnostics)
        request.timing.admitted_ns = diagnostic_now_ns();
    ++in_flight;
    in_flight_bytes += request.bytes;
    const auto row = capture_diagnostic(Diagnostic_event::admitted, request.sequence, request.deadline, "");
    admission.lock.unlock();
    changed.notify_one();
    write(row);
    return admitted;
}

int QVX_Bounded_rpc_queue::refuse(std::unique_lock<std::mutex> lock, Diagnostic_event event,
                                  std::uint64_t request, Clock::time_point deadline, const char* outcome,
                                  int result, std::string_view error)
{
    const auto row = capture_diagnostic(event, request, deadline, outcome, error);
    lock.unlock();
    write(row);
    return result;
}

void QVX_Bounded_rpc_queue::reap()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return closed || !requests.empty(); });
        if (requests.empty())
            return;
        Request request = std::move(requests.front());
        requests.pop_front();
        lock.unlock();
        Reply reply = wait_for(request);
        if (!reply.text.empty() || reply.expired) {
            std::optional<binary_rpc_detail::diagnostic_snapshot_t> row;
            {
                const std::lock_guard<std::mutex> guard(mutex);
                row = capture_diagnostic(Diagnostic_event::reply_failed, request.sequence, request.deadline,
                                         reply.label, reply.text, reply.expired);
            }
            write(row);
        }
        if (reply.expired) {
            // Replies are taken in order, so every call behind this one is late as well.
            reply.text = deadline_expired_text;
            close();
        }
        release(std::move(request), std::move(reply));
    }
}

QVX_Bounded_rpc_queue::Reply QVX_Bounded_rpc_queue::wait_for(Request& request)
{
    if (diagnostics)
        request.timing.wait_begin_ns = diagnostic_now_ns();
    Reply reply;
    try {
        reply.text = request.wait_for_reply(request.deadline);
        reply.label = "reply";
    } catch (const corvix::rpc_timeout&) {
        reply.expired = true;
        reply.label = "rpc_timeout";
    } catch (const std::exception& failure) {
        reply.text = failure.what();
        reply.label = "exception";
    } catch (...) {
        reply.text = reply_failed_text;
        reply.label = "unknown_exception";
    }
    if (diagnostics)
        request.timing.wait_return_ns = diagnostic_now_ns();
    return reply;
}

void QVX_Bounded_rpc_queue::release(Request request, Reply reply)
{
    request.wait_for_reply = nullptr;
    std::optional<binary_rpc_detail::diagnostic_snapshot_t> row;
    std::shared_ptr<Credit_notification> credit;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        --in_flight;
        in_flight_bytes -= request.bytes;
        if (diagnostics) {
            request.timing.release_ns = diagnostic_now_ns();
            request.timing.outcome = reply.expired ? "expired" : !reply.text.empty() ? "error" : "completed";
        }
        row = capture_diagnostic(Diagnostic_event::released, request.sequence, request.deadline, reply.label,
                                 reply.text, reply.expired);
        credit = take_credit_if_room();
    }
    if (diagnostics)
        diagnostics->record_timing(request.timing);
    write(row);
    call_swallowing(request.on_complete, reply.text);
    if (credit)
        credit->deliver(admitted);
}

bool QVX_Bounded_rpc_queue::has_room(std::size_t bytes) const
{
    return !closed && in_flight < max_in_flight && bytes <= max_in_flight_bytes - in_flight_bytes;
}

std::shared_ptr<QVX_Bounded_rpc_queue::Credit_notification> QVX_Bounded_rpc_queue::take_credit_if_room()
{
    if (!credit_armed || !has_room(credit_notification->bytes))
        return nullptr;
    credit_armed = false;
    return credit_notification;
}

void QVX_Bounded_rpc_queue::close()
{
    std::deque<Request> failed;
    std::shared_ptr<Credit_notification> credit;
    std::optional<binary_rpc_detail::diagnostic_snapshot_t> row;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        if (credit_armed) {
            credit_armed = false;
            credit = credit_notification;
        }
        failed.swap(requests);
        for (Request& request : failed) {
            --in_flight;
            in_flight_bytes -= request.bytes;
            if (diagnostics) {
                request.timing.release_ns = diagnostic_now_ns();
                request.timing.outcome = "closed_before_wait";
            }
        }
        row = capture_diagnostic(Diagnostic_event::queue_closed, 0, std::nullopt, "closed", {}, false,
                                 static_cast<unsigned long>(failed.size()));
    }
    changed.notify_all();
    write(row);
    const std::string text = queue_closed_text;
    for (Request& request : failed) {
        if (diagnostics)
            diagnostics->record_timing(request.timing);
        call_swallowing(request.on_complete, text);
    }
    if (credit)
        credit->deliver(queue_closed);
}

int QVX_Bounded_rpc_queue::request_credit_notification(std::size_t bytes, std::function<void(int)> callback)
{
    if (!callback || bytes > max_in_flight_bytes)
        return too_large;
    cancel_credit_notification();
    auto notification = std::make_shared<Credit_notification>(bytes, std::move(callback));
    std::shared_ptr<Credit_notification> credit;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return queue_closed;
        credit_notification = notification;
        credit_armed = true;
        credit = take_credit_if_room();
    }
    if (credit)
        credit->deliver(admitted);
    return admitted;
}

void QVX_Bounded_rpc_queue::cancel_credit_notification()
{
    std::shared_ptr<Credit_notification> notification;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        notification = std::move(credit_notification);
        credit_notification = nullptr;
        credit_armed = false;
    }
    if (!notification)
        return;
    std::unique_lock<std::mutex> lock(notification->mutex);
    notification->live = false;
    notification->changed.wait(lock, [&] { return !notification->delivering; });
    notification->callback = nullptr;
}

void QVX_Bounded_rpc_queue::Credit_notification::deliver(int code)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!live)
            return;
        delivering = true;
    }
    call_swallowing(callback, code);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        delivering = false;
    }
    changed.notify_all();
}

std::optional<binary_rpc_detail::diagnostic_snapshot_t>
QVX_Bounded_rpc_queue::capture_diagnostic(Diagnostic_event event, std::uint64_t request,
                                          std::optional<Clock::time_point> deadline, const char* outcome,
                                          std::string_view error, bool expired, unsigned long count)
{
    if (!diagnostics)
        return std::nullopt;
    const bounded_rpc_queue_detail::Diagnostic_point point{
        event,     request,        deadline ? steady_ns(*deadline) : 0, outcome, error, expired, count,
        in_flight, in_flight_bytes};
    return diagnostics->capture([&](binary_rpc_detail::diagnostic_snapshot_t& state) {
        return bounded_rpc_queue_detail::apply_diagnostic(state, point);
    });
}

void QVX_Bounded_rpc_queue::write(const std::optional<binary_rpc_detail::diagnostic_snapshot_t>& row) const
{
    if (diagnostics)
        diagnostics->write(row);
}

bool QVX_Bounded_rpc_queue::is_closed()
{
    const std::lock_guard lock(mutex);
    return closed;
}

}
