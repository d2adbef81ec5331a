// The hop of a host call onto the owner thread: every outcome is a text, and the gate is always released.
#include "hosted_worker/host_thread_call.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <future>
#include <new>
#include <thread>

namespace hosted_worker_test {
namespace {

using qvx::Closed_admission_result;
using qvx::run_on_host_thread;

// Runs the call on a thread of its own while this (owner) thread serves its events, until it answered.
template <typename Call>
std::string from_another_thread(Call call, const std::function<void()>& meanwhile = {})
{
    std::packaged_task<std::string()> task(std::move(call));
    std::future<std::string> answer = task.get_future();
    std::thread caller(std::move(task));
    if (meanwhile)
        meanwhile();
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    caller.join();
    return answer.get();
}

struct Owner {
    QObject object;
    qvx::Owner_thread_call_gate gate{object, [] {}};
    void* thread_id = QThread::currentThreadId();
};

TEST(hosted_worker_host_thread_call, bodies_run_on_the_owner_thread_from_anywhere)
{
    Owner owner;
    QThread* ran_on = nullptr;
    auto body = [&] {
        ran_on = QThread::currentThread();
        return std::string("reply");
    };
    EXPECT_EQ(
        run_on_host_thread(owner.gate, owner.thread_id, body, "stop worker", Closed_admission_result::refuse),
        "reply");
    EXPECT_EQ(ran_on, QThread::currentThread());
    ran_on = nullptr;
    EXPECT_EQ(from_another_thread([&] {
                  return run_on_host_thread(owner.gate, owner.thread_id, body, "stop worker",
                                            Closed_admission_result::refuse);
              }),
              "reply");
    EXPECT_EQ(ran_on, QThread::currentThread());
    EXPECT_EQ(owner.gate.counters().admitted_calls, 0);
}

TEST(hosted_worker_host_thread_call, a_throwing_body_answers_the_target_threw_text_in_place_and_posted)
{
    Owner owner;
    auto call = [&] {
        return run_on_host_thread(
            owner.gate, owner.thread_id, []() -> std::string { throw std::bad_alloc(); }, "start worker",
            Closed_admission_result::refuse);
    };
    const std::string threw = "ERROR: Hosted worker host target threw while executing start worker";
    EXPECT_EQ(call(), threw);
    EXPECT_EQ(from_another_thread(call), threw);
    EXPECT_EQ(owner.gate.counters().admitted_calls, 0);
}

TEST(hosted_worker_host_thread_call, a_closed_gate_refuses_or_succeeds_empty_without_running_the_body)
{
    Owner owner;
    owner.gate.close();
    bool ran = false;
    auto body = [&] {
        ran = true;
        return std::string("ran");
    };
    EXPECT_EQ(
        run_on_host_thread(owner.gate, owner.thread_id, body, "stop worker", Closed_admission_result::refuse),
        "ERROR: Hosted worker host is shutting down and refused stop worker");
    EXPECT_EQ(run_on_host_thread(owner.gate, owner.thread_id, body, "hosted worker host shutdown",
                                 Closed_admission_result::succeed_empty),
              "");
    EXPECT_FALSE(ran);
}

TEST(hosted_worker_host_thread_call, a_call_discarded_by_the_drain_answers_the_failed_dispatch)
{
    Owner owner;
    bool ran = false;
    const std::string answer = from_another_thread(
        [&] {
            return run_on_host_thread(
                owner.gate, owner.thread_id,
                [&] {
                    ran = true;
                    return std::string();
                },
                "submit whole message", Closed_admission_result::refuse);
        },
        [&] {
            // Posted but not yet run: then close and drain, which removes the queued call.
            while (owner.gate.counters().admitted_calls != 1 || owner.gate.counters().undispatched_calls != 0)
                std::this_thread::yield();
            owner.gate.close();
            owner.gate.wait_until_drained();
        });
    EXPECT_EQ(answer, "ERROR: Failed to dispatch submit whole message to hosted worker host thread");
    EXPECT_FALSE(ran);
}

}
}
