// A started worker's events on their way to the application's event bridge, here a stub bridge in this
// process that answers as scripted and can hold its replies back.
#include "hosted_worker/corvix_worker_event_transport.h"

#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/transceiver.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace hosted_worker_test {
namespace {

using qvx::Corvix_worker_event_transport;
using qvx::QVX_Neutral_worker_binary_event;
using qvx::Qvx_neutral_worker_event;

// Answers receipts and binary events with the scripted replies in turn (then ""), recording what arrived.
class Stub_event_bridge : public corvix::Derived_transceiver<Stub_event_bridge> {
public:
    Stub_event_bridge();
    ~Stub_event_bridge() override { destroy(); }

    std::string publish_native_receipt(std::uint64_t session_id, std::uint64_t generation,
                                       const std::string& capability_id, const std::string& payload);
    std::string emit_processor_binary_event(std::uint64_t session_id, std::uint64_t generation,
                                            const std::string& source, const std::string& stream,
                                            std::int32_t stream_index, double timestamp,
                                            const std::string& payload, std::uint64_t deadline_ms);

    void script(std::deque<std::string> next)
    {
        const std::lock_guard lock(mutex);
        replies = std::move(next);
    }
    void hold(bool held)
    {
        const std::lock_guard lock(mutex);
        holding = held;
        changed.notify_all();
    }
    std::vector<std::string> arrived()
    {
        const std::lock_guard lock(mutex);
        return arrivals;
    }
    // Calls inside the bridge, held back from answering.
    int held_calls()
    {
        const std::lock_guard lock(mutex);
        return held;
    }

private:
    std::string answer(std::string arrival)
    {
        std::unique_lock lock(mutex);
        arrivals.push_back(std::move(arrival));
        ++held;
        changed.wait(lock, [this] { return !holding; });
        --held;
        if (replies.empty())
            return {};
        std::string reply = std::move(replies.front());
        replies.pop_front();
        return reply;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int held = 0;
    std::deque<std::string> replies;
    std::vector<std::string> arrivals;
    std::optional<corvix::Instantiator> receipt_export;
    std::optional<corvix::Instantiator> binary_export;
};

namespace stub_rpc {
constexpr std::uint64_t base = std::uint64_t{1} << 63;
// clang-format off
using publish_native_receipt = corvix::Transceiver::RPCTC_d<decltype(&Stub_event_bridge::publish_native_receipt), &Stub_event_bridge::publish_native_receipt, base + 0x76576002, false, false>;
using emit_processor_binary_event = corvix::Transceiver::RPCTC_d<decltype(&Stub_event_bridge::emit_processor_binary_event), &Stub_event_bridge::emit_processor_binary_event, base + 0x76576003, false, false>;
// clang-format on
}

Stub_event_bridge::Stub_event_bridge()
{
    construct("", 0);
    receipt_export.emplace(export_rpc_impl<stub_rpc::publish_native_receipt>());
    binary_export.emplace(export_rpc_impl<stub_rpc::emit_processor_binary_event>());
}

std::string Stub_event_bridge::publish_native_receipt(std::uint64_t session_id, std::uint64_t generation,
                                                      const std::string& capability_id,
                                                      const std::string& payload)
{
    return answer("receipt " + std::to_string(session_id) + "/" + std::to_string(generation) + " " +
                  capability_id + " " + payload);
}

std::string Stub_event_bridge::emit_processor_binary_event(std::uint64_t session_id, std::uint64_t generation,
                                                           const std::string&, const std::string& stream,
                                                           std::int32_t, double, const std::string& payload,
                                                           std::uint64_t)
{
    return answer("binary " + std::to_string(session_id) + "/" + std::to_string(generation) + " " + stream +
                  " " + std::to_string(payload.size()));
}

class hosted_worker_host_events : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* argv[] = {"hosted_worker_host_events"};
        corvix::init(1, argv);
        bridge = std::make_unique<Stub_event_bridge>();
        transport = std::make_unique<Corvix_worker_event_transport>("bridge", bridge->instance_id(), 7, 3);
    }
    void TearDown() override
    {
        bridge->hold(false);
        transport.reset();
        bridge.reset();
        corvix::detail::finalize_impl();
    }

    int binary(int bytes = 16)
    {
        return transport->emit_event_binary({"source", "frames", 0, 0.0, QByteArray(bytes, 'x')});
    }
    // Waits until the window is empty again: every reply so far has been taken and completed.
    void wait_for_replies()
    {
        std::promise<int> credit;
        transport->request_event_binary_credit(524288, [&](int code) { credit.set_value(code); });
        ASSERT_EQ(credit.get_future().get(), 0);
    }

    std::unique_ptr<Stub_event_bridge> bridge;
    std::unique_ptr<Corvix_worker_event_transport> transport;
};

TEST_F(hosted_worker_host_events, the_window_refuses_the_ninth_outstanding_binary_event)
{
    bridge->hold(true);
    for (int event = 0; event < 8; ++event)
        EXPECT_EQ(binary(), 0) << event;
    EXPECT_EQ(binary(), 6);
    bridge->hold(false);
    ASSERT_NO_FATAL_FAILURE(wait_for_replies());
    EXPECT_EQ(bridge->arrived().size(), 8u);
    EXPECT_EQ(bridge->arrived().front(), "binary 7/3 frames 16");
    EXPECT_EQ(binary(), 0) << "room again once the replies came";
    EXPECT_EQ(binary(524289), 3);
}

TEST_F(hosted_worker_host_events, a_failed_reply_fails_the_next_binary_event_unsent)
{
    bridge->script({"Binary worker event receiver is not registered"});
    EXPECT_EQ(binary(), 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_replies());
    EXPECT_EQ(binary(), 7);
    EXPECT_EQ(bridge->arrived().size(), 1u) << "the refused event is not sent";
    EXPECT_EQ(binary(), 0) << "the failure is reported once";
    ASSERT_NO_FATAL_FAILURE(wait_for_replies());
    EXPECT_EQ(bridge->arrived().size(), 2u);
}

TEST_F(hosted_worker_host_events, native_receipts_count_only_the_exact_acceptance)
{
    const struct {
        const char* reply;
        int code;
    } cases[] = {
        {"qvx.native_receipt.accepted", 0},
        {"", 7},
        {"Native receipt capability is not registered", 7},
        {"qvx.native_receipt.accepted ", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        bridge->script({c.reply});
        EXPECT_EQ(transport->emit_event_json({"capability.one", "qvx.native_receipt", 0, 0.0, "{\"a\":1}"}),
                  c.code);
    }
    EXPECT_EQ(bridge->arrived().front(), "receipt 7/3 capability.one {\"a\":1}");
}

TEST_F(hosted_worker_host_events, a_binary_event_from_another_thread_is_not_held_behind_a_receipt_awaiting_its_answer)
{
    bridge->script({"qvx.native_receipt.accepted"});
    bridge->hold(true);
    std::future<int> receipt = std::async(std::launch::async, [this] {
        return transport->emit_event_json({"capability.one", "qvx.native_receipt", 0, 0.0, "{}"});
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bridge->held_calls() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(bridge->held_calls(), 1) << "the receipt reached the bridge";

    std::future<int> sent = std::async(std::launch::async, [this] { return binary(); });
    EXPECT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the binary event waited for the application's answer to the receipt";
    bridge->hold(false);
    EXPECT_EQ(sent.get(), 0);
    EXPECT_EQ(receipt.get(), 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_replies());
    EXPECT_EQ(bridge->arrived(),
              (std::vector<std::string>{"receipt 7/3 capability.one {}", "binary 7/3 frames 16"}))
        << "each in the order it was sent";
}

}
}
