#include "lifecycle_fixture.h"

#include "tests/support/event_wait.h"

namespace hosted_worker_test {
namespace {

char program_name[] = "hosted_worker_lifecycle";
char* program_argv[] = {program_name, nullptr};

// Lives in the task's thread-local storage: its destructor runs only as the thread ends.
struct Thread_end_marker {
    std::shared_ptr<Outcome> outcome;
    ~Thread_end_marker()
    {
        if (outcome)
            outcome->task_thread_ended = true;
    }
};

}

void Latch::open()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        is_open = true;
    }
    opened.notify_all();
}

bool Latch::wait(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex);
    return opened.wait_for(lock, limit, [&] { return is_open; });
}

void Lifecycle_test::SetUp()
{
    ASSERT_TRUE(Runtime::initialize_transport_only(1, program_argv));
}

void Lifecycle_test::TearDown()
{
    if (Runtime::detail::admission_state() != Admission::finalized)
        Runtime::shutdown();
    EXPECT_TRUE(sorvane::test::wait_until([] { return Runtime::detail::admission_state() == Admission::finalized; }));
}

std::shared_ptr<Operation> Lifecycle_test::admit(QObject* receiver, const std::shared_ptr<Outcome>& outcome)
{
    Runtime::Hosted_worker_lifecycle_callbacks callbacks;
    callbacks.receiver = receiver;
    callbacks.result_state = outcome;
    callbacks.deliver_result = [outcome] {
        outcome->ended_before_delivery = outcome->task_thread_ended.load();
        outcome->delivery_thread = QThread::currentThread();
        ++outcome->delivered;
    };
    callbacks.retained_cleanup = [outcome] {
        outcome->cleanup_thread = QThread::currentThread();
        ++outcome->cleaned;
        return outcome->cleanup_answer.load();
    };
    return Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks));
}

Operation::Task Lifecycle_test::blocking_task(const std::shared_ptr<Outcome>& outcome,
                                              const std::shared_ptr<Latch>& latch)
{
    return [outcome, latch](const std::shared_ptr<std::atomic<bool>>& cancel) {
        thread_local Thread_end_marker marker;
        marker.outcome = outcome;
        outcome->task_thread = QThread::currentThread();
        while (!latch->wait(std::chrono::milliseconds(5)) && !cancel->load()) {
        }
    };
}

}
