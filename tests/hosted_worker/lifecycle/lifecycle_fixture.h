#pragma once

#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace hosted_worker_test {

using Runtime = qvx::QVX_RemoteRuntime;
using Operation = Runtime::Hosted_worker_lifecycle_operation;
using Admission = Runtime::detail::Runtime_admission_state;

// Opened once by the test; tasks wait on it.
class Latch {
public:
    void open();
    // False when the time ran out first.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool is_open = false;
};

// What reached one operation's callables, and on which threads.
struct Outcome {
    std::atomic<int> delivered{0};
    std::atomic<int> cleaned{0};
    // What the next cleanups answer.
    std::atomic<bool> cleanup_answer{true};
    std::atomic<QThread*> delivery_thread{nullptr};
    std::atomic<QThread*> cleanup_thread{nullptr};
    std::atomic<QThread*> task_thread{nullptr};
    // Set by the task thread's own thread-local storage as the thread ends.
    std::atomic<bool> task_thread_ended{false};
    std::atomic<bool> ended_before_delivery{false};
};

// A started transport-only runtime, finalised again after the test.
class Lifecycle_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Admitted on the calling thread for the receiver; the callables record into the outcome.
    static std::shared_ptr<Operation> admit(QObject* receiver, const std::shared_ptr<Outcome>& outcome);
    // A task that records its thread and waits for the latch or the cancel flag.
    static Operation::Task blocking_task(const std::shared_ptr<Outcome>& outcome, const std::shared_ptr<Latch>& latch);
};

}
