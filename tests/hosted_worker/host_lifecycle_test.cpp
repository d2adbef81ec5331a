// The worker host's load, start, stop and unload bodies on its owner thread, with their refusals.
#include "host_fixture.h"

#include <QFile>
#include <QJsonArray>

#include <chrono>

namespace hosted_worker_test {
namespace {

using qvx::Hosted_worker_state;

constexpr const char* loaded_reply = "QVX_REMOTE_UI_INPUT_V2_ADDRESSED";

TEST_F(hosted_worker_host, start_stop_start_unload_runs_the_plugin_through_one_instance_each)
{
    ASSERT_EQ(load("tp_minimal"), loaded_reply);
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::loaded);
    EXPECT_EQ(start(), "");
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::running);
    EXPECT_EQ(host->stop(), "");
    EXPECT_EQ(host->stop(), "") << "a loaded worker stops as a no-op";
    EXPECT_EQ(start(), "");
    EXPECT_EQ(host->unload_in_process(), "");
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::unloaded);
    EXPECT_EQ(journal_entries(), (QStringList{"qvx_create", "qvx_reset", "qvx_on_stop", "qvx_destroy",
                                              "qvx_create", "qvx_reset", "qvx_on_stop", "qvx_destroy"}));
    EXPECT_EQ(load("tp_minimal"), loaded_reply) << "an unloaded host loads again";
}

TEST_F(hosted_worker_host, a_load_with_recovery_asks_the_coordinator_and_loads)
{
    EXPECT_EQ(host->load_worker(library("tp_minimal"), 7, 3, true), loaded_reply);
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::loaded);
}

TEST_F(hosted_worker_host, calls_out_of_order_are_refused_and_change_nothing)
{
    EXPECT_EQ(start(), "ERROR: Hosted worker host is not loaded");
    EXPECT_EQ(host->stop(), "ERROR: Hosted worker host is not running");
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::unloaded);

    ASSERT_EQ(load("tp_minimal"), loaded_reply);
    EXPECT_EQ(host->identity()->session_id, 7u);
    EXPECT_EQ(host->load_worker(library("tp_minimal"), 9, 9, false), "ERROR: Worker already loaded");
    EXPECT_EQ(host->identity()->session_id, 7u) << "a refused load leaves the identity";
    ASSERT_EQ(start(), "");
    EXPECT_EQ(start(), "ERROR: Hosted worker host is not loaded")
        << "a second start leaves the running worker";
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::running);
    EXPECT_EQ(host->load_worker(library("tp_minimal"), 9, 9, false), "ERROR: Worker already loaded");
}

TEST_F(hosted_worker_host, failed_starts_answer_their_reason_and_leave_the_worker_failed)
{
    const struct {
        const char* plugin;
        QJsonObject payload;
        const char* reply;
    } cases[] = {
        {"tp_minimal",
         {{"results", QJsonObject{{"qvx_create", QJsonArray{7}}}},
          {"errors", QJsonObject{{"qvx_create", "boom"}}}},
         "ERROR: qvx_create failed with result 7: boom"},
        {"tp_minimal",
         {{"results", QJsonObject{{"qvx_create", QJsonArray{7}}}}},
         "ERROR: qvx_create failed with result 7"},
        {"tp_full", {}, "ERROR: Hosted worker provider forwarding is not configured"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_EQ(load(c.plugin), loaded_reply);
        EXPECT_EQ(start(c.payload), c.reply);
        EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
        EXPECT_EQ(host->load_worker(library(c.plugin), 7, 3, false), "ERROR: Worker already loaded")
            << "only unload leaves failed";
        EXPECT_EQ(host->unload_in_process(), "");
    }
}

TEST_F(hosted_worker_host, provider_bridge_without_token_leaves_forwarding_off)
{
    ASSERT_EQ(load("tp_full"), loaded_reply);
    EXPECT_EQ(start({}, {{"provider_bridge_name", "bridge"}, {"provider_bridge_token", ""}}),
              "ERROR: Hosted worker provider forwarding is not configured");
    ASSERT_EQ(host->unload_in_process(), "");
    ASSERT_EQ(load("tp_minimal"), loaded_reply);
    EXPECT_EQ(start({}, {{"provider_bridge_name", "bridge"}}), "")
        << "a plug-in without provider capabilities";
}

TEST_F(hosted_worker_host, stop_retries_a_busy_plugin_and_gives_up_after_ten_calls)
{
    using Clock = std::chrono::steady_clock;
    const struct {
        QJsonArray on_stop;
        const char* reply;
        Hosted_worker_state state;
        int calls;
        std::chrono::milliseconds at_least;
        std::chrono::milliseconds below;
    } cases[] = {
        // The count of calls tells three from ten; the time only has to stay short of a stop without end.
        {{1, 1, 0},
         "",
         Hosted_worker_state::loaded,
         3,
         std::chrono::milliseconds(200),
         std::chrono::milliseconds(5000)},
        {{1},
         "ERROR: Worker stop timed out",
         Hosted_worker_state::failed,
         10,
         std::chrono::milliseconds(900),
         std::chrono::milliseconds(5000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        QFile::remove(directory.filePath(QStringLiteral("journal")));
        ASSERT_EQ(load("tp_minimal"), loaded_reply);
        ASSERT_EQ(start({{"results", QJsonObject{{"qvx_on_stop", c.on_stop}}}}), "");
        const auto began = Clock::now();
        EXPECT_EQ(host->stop(), c.reply);
        const auto took = Clock::now() - began;
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, c.below);
        EXPECT_EQ(host->worker_state(), c.state);
        const QStringList entries = journal_entries();
        EXPECT_EQ(entries.count(QStringLiteral("qvx_on_stop")), c.calls);
        EXPECT_EQ(entries.count(QStringLiteral("qvx_destroy")), 1) << "destroyed once however stop ends";
        EXPECT_EQ(host->unload_in_process(), "");
        EXPECT_EQ(journal_entries().count(QStringLiteral("qvx_destroy")), 1);
    }
}

TEST_F(hosted_worker_host, unload_of_a_running_worker_stops_it_first)
{
    ASSERT_EQ(load("tp_minimal"), loaded_reply);
    ASSERT_EQ(start({{"results", QJsonObject{{"qvx_on_stop", QJsonArray{1}}}}}), "");
    EXPECT_EQ(host->unload_in_process(), "ERROR: Worker stop timed out") << "a failed stop is the reply";
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
    EXPECT_EQ(host->unload_in_process(), "");
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::unloaded);
}

TEST_F(hosted_worker_host, unload_without_a_transported_caller_is_refused)
{
    ASSERT_EQ(load("tp_minimal"), loaded_reply);
    EXPECT_EQ(host->unload(), "ERROR: Hosted worker unload requires its transported caller");
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::loaded);
}

}
}
