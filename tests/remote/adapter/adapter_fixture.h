#pragma once

// The adapter in a process that founds a swarm alone, with the remote UI bridge published and a recording
// input receiver of this process in the worker host's place; the bridge's calls come from a thread of the
// test, as the transport's request reader would make them.

#include "recording_ui_receiver.h"

#include "remote/qvx_corvix_remote_surface_adapter.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qvx::test {

// Every signal of an adapter, in order, as "name" or "name:argument"; attachment events as "event:KIND".
class Signal_log : public QObject {
public:
    explicit Signal_log(QVX_Corvix_remote_surface_adapter& adapter);
    QStringList take();
    const QStringList& entries() const { return log; }
    // The snapshot of the last attachment event.
    QVX_Remote_surface_attachment last_attachment;

private:
    QStringList log;
};

const char* event_kind_name(std::int32_t kind);

// Spins this thread's event loop until the condition holds; false after the limit.
bool spin_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));
// Runs the posted calls waiting for this thread.
void run_posted();

// A call of the bridge on a thread of its own, while this thread serves the owner's event loop.
class Bridge_thread_call {
public:
    explicit Bridge_thread_call(std::function<void()> call);
    ~Bridge_thread_call();
    // Serves the event loop until the call returned; false after the limit.
    bool finish(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool returned() const;
    // Waits for the call without serving the event loop: the owner stays busy meanwhile.
    void join();

private:
    struct State;
    std::shared_ptr<State> state;
};

class Adapter_runtime : public ::testing::Test {
protected:
    static constexpr std::uint64_t session = 41;

    void SetUp() override;
    void TearDown() override;

    std::uint64_t receiver_id() const { return receiver->instance_id(); }
    // Arms the generation and makes the transport ready with the recording receiver.
    void connect_adapter(std::uint64_t generation);
    // Announces a surface from a bridge thread and waits until the call returned.
    void announce_surface(std::uint64_t generation, const std::string& path, std::uint64_t store_generation,
                          std::uint64_t pid);
    // Sends a presentation cadence as a marker and waits for it: whatever was sent before it has arrived.
    void sync_receiver();

    std::unique_ptr<QVX_Corvix_remote_surface_adapter> adapter;
    std::unique_ptr<Recording_ui_receiver> receiver;
};

}
