// Remote-UI input and state handed to the plug-in on the application thread, and the three capability
// queries answered through the UI bridge.
#include "host_ui_fixture.h"

#include "support/log_capture.h"

#include "remote/qvx_remote_ui_messages.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

namespace hosted_worker_test {
namespace {

std::string press()
{
    qvx::qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(qvx::Remote_ui_input_kind::press);
    message.x = 5;
    message.y = 6;
    message.button = qvx::remote_button::left;
    message.buttons = qvx::remote_button::left;
    return qvx::encode_remote_ui_input(message);
}

std::string touch_query()
{
    return qvx::encode_remote_ui_touch(qvx::Remote_ui_touch_event{});
}

std::string file_drop_query()
{
    return qvx::encode_remote_ui_file_drop(qvx::Remote_ui_file_drop_event{});
}

qvx::qvx_ui_state_message_t state_of(std::uint32_t kind)
{
    qvx::qvx_ui_state_message_t state;
    state.kind = kind;
    state.width = 30;
    state.height = 20;
    state.value = 1.5f;
    state.flag = 1;
    return state;
}

class hosted_worker_host_ui_input : public hosted_worker_host_ui {
protected:
    void input(const std::string& payload, std::uint64_t generation = 3)
    {
        host->deliver_ui_input(7, generation, payload);
        run_posted();
    }
    void state(std::uint32_t kind)
    {
        host->deliver_ui_state(7, 3, state_of(kind));
        run_posted();
    }
    QStringList delivered() const { return journal_lines().filter(QRegularExpression("^qz_on_")); }
};

TEST_F(hosted_worker_host_ui_input, input_of_another_start_is_dropped_silently)
{
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
    const Log_capture log;
    input(press(), 2);
    input(press(), 4);
    host->deliver_ui_input(8, 3, press());
    run_posted();
    EXPECT_TRUE(delivered().isEmpty());
    EXPECT_TRUE(log.lines().empty());
    input(press());
    EXPECT_EQ(delivered(), QStringList{"qz_on_remote_ui_input_v2 version=2 size=" +
                                       QString::number(press().size()) + " magic=QUIE"});
    input("QUIE");
    EXPECT_EQ(log.count_containing(QStringLiteral("Rejected malformed or incompatible remote UI input")), 1);
}

TEST_F(hosted_worker_host_ui_input, input_accepted_before_an_unload_never_reaches_the_plugin)
{
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
    host->deliver_ui_input(7, 3, press());
    ASSERT_EQ(host->unload_in_process(), "");
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "") << "the same numbers again";
    run_posted();
    EXPECT_FALSE(journal_lines().contains(QRegularExpression("^qz_on_remote_ui_input_v2")));
}

TEST_F(hosted_worker_host_ui_input, the_touch_query_follows_the_touch_entry_whatever_the_state)
{
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
    input(touch_query());
    ASSERT_EQ(host->stop(), "");
    input(touch_query());
    ASSERT_EQ(host->unload_in_process(), "");
    ASSERT_EQ(start_with_bridge("tp_full", {{"no_draw", true}}),
              "ERROR: Hosted worker provider forwarding is not configured");
    input(touch_query());
    EXPECT_EQ(calls(), (std::vector<std::string>{"touch 1", "touch 1", "touch 0"}));
    EXPECT_TRUE(delivered().filter("touch").isEmpty()) << "the query does not reach the plug-in";
}

TEST_F(hosted_worker_host_ui_input, the_file_drop_query_is_true_only_while_running_and_answered_1)
{
    const struct {
        const char* what;
        QJsonObject payload;
        bool stop_first;
        const char* answer;
        int plugin_calls;
    } cases[] = {
        {"answered 1",
         {{"results", QJsonObject{{"qz_on_remote_ui_file_drop_v1", QJsonArray{1}}}}},
         false,
         "drop 1",
         1},
        {"answered 2",
         {{"results", QJsonObject{{"qz_on_remote_ui_file_drop_v1", QJsonArray{2}}}}},
         false,
         "drop 0",
         1},
        {"answered 0", {}, false, "drop 0", 1},
        {"stopped",
         {{"results", QJsonObject{{"qz_on_remote_ui_file_drop_v1", QJsonArray{1}}}}},
         true,
         "drop 0",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject payload = c.payload;
        payload.insert("no_draw", true);
        ASSERT_EQ(start_with_bridge("tp_ui", payload), "");
        if (c.stop_first) {
            ASSERT_EQ(host->stop(), "");
        }
        const std::size_t before = calls().size();
        input(file_drop_query());
        EXPECT_EQ(calls().size(), before + 1);
        EXPECT_EQ(calls().back(), c.answer);
        EXPECT_EQ(delivered().filter("qz_on_remote_ui_file_drop_v1 version=1 size=16 magic=QUIF").size(),
                  c.plugin_calls);
        ASSERT_EQ(host->unload_in_process(), "");
        QFile::remove(directory.filePath("journal"));
    }
}

TEST_F(hosted_worker_host_ui_input, a_file_drop_query_that_throws_is_logged_and_not_answered)
{
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}, {"throw_in", "qz_on_remote_ui_file_drop_v1"}}), "");
    const Log_capture log;
    input(file_drop_query());
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(log.count_containing(
                  QStringLiteral("Remote file-drop capability reply failed with an unknown exception")),
              1);
    EXPECT_EQ(host->worker_state(), qvx::Hosted_worker_state::running);
}

TEST_F(hosted_worker_host_ui_input, state_kind_7_is_answered_and_never_reaches_the_plugin)
{
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
    for (const std::uint32_t kind : {7u, 0u, 6u, 9u, 1u})
        state(kind);
    EXPECT_EQ(calls(), std::vector<std::string>{"scale 1"});
    EXPECT_EQ(delivered(),
              (QStringList{
                  "qz_on_remote_ui_state size=24 kind=0 width=30 height=20 value=1.5 flag=1",
                  "qz_on_remote_ui_render_scale_v1 size=24 kind=6 width=30 height=20 value=1.5 flag=1",
                  "qz_on_remote_ui_state size=24 kind=9 width=30 height=20 value=1.5 flag=1",
                  "qz_on_remote_ui_state size=24 kind=1 width=30 height=20 value=1.5 flag=1",
              }));
    ASSERT_EQ(host->stop(), "");
    state(1);
    state(7);
    EXPECT_EQ(delivered().size(), 4) << "a stopped worker gets no state";
    EXPECT_EQ(calls(), (std::vector<std::string>{"scale 1", "scale 1"}));
}

TEST_F(hosted_worker_host_ui_input, without_a_bridge_name_no_query_is_answered)
{
    ASSERT_EQ(load("tp_ui"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
    ASSERT_EQ(start({{"no_draw", true}}), "");
    input(touch_query());
    input(file_drop_query());
    state(7);
    EXPECT_TRUE(calls().empty());
}

// A family worker with remote UI gets the callback table and keeps its surface until stop; plain input and
// state reach it, render-scale state does not, and every capability query answers false.
TEST_F(hosted_worker_host_ui_input, a_family_worker_gets_the_callbacks_input_and_state_but_no_capabilities)
{
    const char* protocol_2 = R"({"remote_ui_input_protocol_version":2})";
    ASSERT_EQ(host->load_family_worker(adapter("ta_remote_ui"), R"(load=0:{"has_remote_ui":true};draw=1)",
                                       protocol_2, 7, 3, false),
              R"({"has_remote_ui":true,"remote_ui_input_protocol_version":2})");
    ASSERT_EQ(start({}, {{"ui_bridge_name", bridge_name}}), "");
    EXPECT_EQ(adapter_journal("ta_remote_ui"), "create load set_ui_callbacks surface start ");
    EXPECT_EQ(framebuffer_files().size(), 1);
    input(press());
    state(1);
    state(6);
    state(7);
    input(touch_query());
    input(file_drop_query());
    EXPECT_EQ(adapter_journal("ta_remote_ui"),
              "create load set_ui_callbacks surface start input_v2 state_1 ");
    ASSERT_EQ(host->stop(), "");
    EXPECT_EQ(adapter_journal("ta_remote_ui"),
              "create load set_ui_callbacks surface start input_v2 state_1 stop set_ui_callbacks(null) ");
    const std::vector<std::string> heard = calls();
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end()),
              (std::vector<std::string>{"scale 0", "touch 0", "drop 0", "destroyed file=1"}));
    EXPECT_TRUE(framebuffer_files().isEmpty());
    input(press());
    EXPECT_EQ(adapter_journal("ta_remote_ui").find("input_v2 state_1 stop set_ui_callbacks(null) input"),
              std::string::npos)
        << "no input after stop";
}

TEST_F(hosted_worker_host_ui_input, a_family_worker_with_remote_ui_needs_the_entries_and_a_bridge)
{
    const char* protocol_2 = R"({"remote_ui_input_protocol_version":2})";
    const char* script = R"(load=0:{"has_remote_ui":true})";
    ASSERT_NE(
        host->load_family_worker(adapter("ta_family"), script, protocol_2, 7, 3, false).rfind("ERROR", 0),
        0u);
    EXPECT_EQ(start({}, {{"ui_bridge_name", bridge_name}}),
              "ERROR: Hosted family adapter remote UI requires qvx_worker_family_adapter_set_ui_callbacks, "
              "qvx_worker_family_adapter_dispatch_remote_ui_input_v2, and "
              "qvx_worker_family_adapter_dispatch_remote_ui_state exports");
    EXPECT_EQ(host->worker_state(), qvx::Hosted_worker_state::failed);
    ASSERT_EQ(host->unload_in_process(), "");
    ASSERT_NE(
        host->load_family_worker(adapter("ta_remote_ui"), script, protocol_2, 7, 3, false).rfind("ERROR", 0),
        0u);
    EXPECT_EQ(start(), "ERROR: Hosted family adapter remote UI is not configured: missing ui_bridge_name");
    EXPECT_EQ(adapter_journal("ta_remote_ui"), "create load ") << "neither callbacks nor a start";
}

}
}
