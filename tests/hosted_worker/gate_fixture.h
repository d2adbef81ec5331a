#pragma once

#include "hosted_worker/owner_thread_call_gate.h"
#include "tests/control/thread_watchdog.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace hosted_worker_test {

using control_test::wait_or_abort;
using control_test::wait_until_or_abort;

// An owner object on a thread of its own and a gate in front of it whose drained action records where and
// how often it ran.
class Gate_fixture {
public:
    explicit Gate_fixture(bool empty_action = false)
    {
        owner->moveToThread(&owner_thread);
        owner_thread.start();
        on_owner([this] { owner_id = std::this_thread::get_id(); });
        if (empty_action) {
            gate.emplace(*owner, std::function<void()>());
        } else {
            gate.emplace(*owner, [this] {
                std::lock_guard lock(mutex);
                ++runs;
                ran_on = std::this_thread::get_id();
            });
        }
    }
    ~Gate_fixture()
    {
        gate.reset();
        owner_thread.quit();
        owner_thread.wait();
    }

    // Runs the function on the owner thread and waits for it.
    template <typename Function> auto on_owner(Function function) -> std::invoke_result_t<Function>
    {
        std::packaged_task<std::invoke_result_t<Function>()> task(std::move(function));
        auto result = task.get_future();
        QMetaObject::invokeMethod(owner.get(), [&task] { task(); }, Qt::QueuedConnection);
        return wait_or_abort(result, "work on the owner thread");
    }

    // Starts the function on the owner thread without waiting.
    template <typename Function>
    auto start_on_owner(Function function) -> std::future<std::invoke_result_t<Function>>
    {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Function>()>>(std::move(function));
        auto result = task->get_future();
        QMetaObject::invokeMethod(owner.get(), [task] { (*task)(); }, Qt::QueuedConnection);
        return result;
    }

    int action_runs() const
    {
        std::lock_guard lock(mutex);
        return runs;
    }
    std::thread::id action_thread() const
    {
        std::lock_guard lock(mutex);
        return ran_on;
    }

    QThread owner_thread;
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    std::thread::id owner_id;
    std::optional<qvx::Owner_thread_call_gate> gate;

private:
    mutable std::mutex mutex;
    int runs = 0;
    std::thread::id ran_on;
};

}
