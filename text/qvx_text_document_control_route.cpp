/*
 * Carries a routed request from the router's thread to the application object's thread and answers
 * it there. The handler counts the request, fixes its deadline and posts a task; the task runs the
 * provider's execute and completes the reply. The shared count is the state both sides touch, and
 * a slot object gives it back.
 */
#include "text/qvx_text_document_control_private.h"

#include "logging/qt_dispatch.h"
#include "text/qvx_text_document_control_schema.h"

#include <QCoreApplication>

namespace {

constexpr quint32 max_requests_in_flight = 32;

using Reply = std::shared_ptr<qvx::QVX_control_deferred_reply>;

// A throw from the action answers the caller instead of leaving it waiting for the deadline.
struct Failed_request_reply {
    Reply reply;

    // The exception is not examined, so its text does not reach the caller.
    void operator()(std::exception_ptr) const
    {
        reply->complete(qvx::QVX_control_result::failure(qvx::QVX_control_error_code::handler_failed,
                                                         QStringLiteral("Text-document request failed."),
                                                         QVariant()));
    }
};

}

void QVX_text_document_control::Impl::Routed_request_handler::operator()(const qvx::QVX_control_call& call,
                                                                         Reply reply) const
{
    // The slot is made before the count is raised, so a refused request also takes back its own
    // increment on return.
    const auto slot = std::make_shared<Direct_request_slot>(pending);
    // fetch_add returns the earlier count: 31 admits the 32nd request, while 32 refuses the next.
    if (pending->fetch_add(1) >= max_requests_in_flight) {
        reply->complete(qvx::QVX_control_result::failure(
            qvx::QVX_control_error_code::backpressure,
            QStringLiteral("Too many pending text-document requests."), QVariant()));
        return;
    }
    // A fixed point in time, so waiting in the queue uses up the caller's allowance.
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(reply->remaining_ns());
    // Capturing the slot keeps the request counted until the task and its copies are destroyed,
    // not merely until it is posted.
    auto task = [provider = provider, call, reply, deadline, slot] {
        // Tested inside the task because the provider may be destroyed while the task waits.
        if (!provider) {
            reply->cancel();
            return;
        }
        if (!reply->try_start())
            return;
        // This route adds no size limit of its own; its accept function agrees to every result.
        reply->complete(provider->execute(call.name, call.arguments, deadline,
                                          [](const qvx::QVX_control_result&) { return true; }));
    };
    const qvx::qt::Post_result posted = qvx::qt::detail::post_impl<decltype(task)>(
        QCoreApplication::instance(), Failed_request_reply{reply}, std::move(task));
    if (posted != qvx::qt::Post_result::posted)
        reply->complete(qvx::qvx_text_document_control_unavailable());
}
