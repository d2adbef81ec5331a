#include "hosted_worker/hosted_worker_spawn_supervision.h"

#include "logging/log_stream.h"

namespace qvx {

Spawn_thread_worker_supervision_base::Spawn_thread_worker_supervision_base(Session_runtime_thread_hooks hooks)
    : controller(std::move(hooks), Session_spawn_thread_mode::bounded_wait)
{
}

Spawn_thread_worker_supervision_base::~Spawn_thread_worker_supervision_base()
{
    controller.cancel_spawn_thread_completion();
    controller.reap_finished_spawn_thread();
    const auto result = controller.wait_and_delete_spawn_thread(first_wait, second_wait, nullptr);
    if (result == Session_spawn_thread_wait_result::ownership_failed
        || result == Session_spawn_thread_wait_result::wrong_thread) {
        // The body refers to nothing of the supervision: the thread may run on and delete itself at its end.
        qz_error() << "Hosted worker spawn thread is still running as its supervision ends";
        controller.abandon_spawn_thread();
    }
    controller.release_hooks();
}

bool Spawn_thread_worker_supervision_base::start_spawn_thread(std::function<void()> body, QObject* receiver,
                                                              std::function<void()> completion)
{
    if (!receiver || !body || !completion || controller.spawn_thread_active())
        return false;
    return controller.start_spawn_thread(std::move(body), receiver, std::move(completion));
}

bool Spawn_thread_worker_supervision_base::start_spawn_thread(std::function<void()> body)
{
    if (!body || !controller.reap_finished_spawn_thread())
        return false;
    const auto result = controller.wait_and_delete_spawn_thread(first_wait, second_wait, nullptr);
    if (result == Session_spawn_thread_wait_result::ownership_failed
        || result == Session_spawn_thread_wait_result::wrong_thread)
        return false;
    return controller.start_spawn_thread(std::move(body));
}

}
