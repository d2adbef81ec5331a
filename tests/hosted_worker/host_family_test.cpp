// Workers served by the test family adapters: loads with their refusals, the adapter's answers through start,
// stop and unload, and the refusals of the event callback the host hands to the adapter.
#include "host_fixture.h"
#include "support/mapped_libraries.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace hosted_worker_test {
namespace {

using qvx::Hosted_worker_state;
using qvx::QVX_Hosted_worker_host;

constexpr const char* protocol_2 = R"({"remote_ui_input_protocol_version":2})";
constexpr const char* with_bridge = R"({"remote_ui_input_protocol_version":2,"event_bridge_name":"events"})";

TEST_F(hosted_worker_host, family_loads_are_refused_with_their_reasons)
{
    const struct {
        const char* adapter;
        const char* script;
        const char* config;
        const char* reply;
        Hosted_worker_state state;
    } cases[] = {
        {"ta_family", "", "{}", "ERROR: Unsupported or missing remote UI input protocol version",
         Hosted_worker_state::unloaded},
        {"ta_family", "", R"({"remote_ui_input_protocol_version":1})",
         "ERROR: Unsupported or missing remote UI input protocol version", Hosted_worker_state::unloaded},
        {"ta_family", "", R"({"remote_ui_input_protocol_version":"2"})",
         "ERROR: Unsupported or missing remote UI input protocol version", Hosted_worker_state::unloaded},
        {"ta_abi_1", "", protocol_2, "ERROR: Worker family adapter ABI revision is unsupported: 1",
         Hosted_worker_state::failed},
        {"ta_no_runtime_control", "", protocol_2, "ERROR: Worker family adapter is missing required exports",
         Hosted_worker_state::failed},
        {"ta_family", "load=3", protocol_2, "ERROR: worker family adapter load failed with result 3",
         Hosted_worker_state::failed},
        {"ta_family", "load=3:boom", protocol_2, "ERROR: boom", Hosted_worker_state::failed},
        {"ta_family", "load=0:ERROR: refused as it is", protocol_2, "ERROR: refused as it is",
         Hosted_worker_state::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(host->load_family_worker(adapter(c.adapter), c.script, c.config, 7, 3, false), c.reply);
        EXPECT_EQ(host->worker_state(), c.state);
        // ta_family stays mapped once any test unloaded it (unloads keep libraries); the others never load.
        if (c.state == Hosted_worker_state::failed && std::strcmp(c.adapter, "ta_family") != 0) {
            EXPECT_FALSE(library_is_mapped(QString::fromStdString(adapter(c.adapter)))) << "closed again";
        }
        ASSERT_EQ(host->unload_in_process(), "");
    }
    // The adapter is judged like a plug-in library before it is opened; one that passes may still not open.
    const QTemporaryDir directory;
    const QString not_a_library = directory.filePath(QStringLiteral("libnot_a_library.so"));
    {
        QFile file(not_a_library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library");
    }
    const struct {
        std::string path;
        std::string reply_start;
    } unopened[] = {
        {adapter("missing"), "ERROR: Worker library is not a trusted file"},
        {"libta_family.so", "ERROR: Worker library path must be absolute"},
        {not_a_library.toStdString(), "ERROR: Failed to load worker family adapter: dlopen failed: "},
    };
    for (const auto& c : unopened) {
        const std::string reply = host->load_family_worker(c.path, "", protocol_2, 7, 3, false);
        EXPECT_EQ(reply.rfind(c.reply_start, 0), 0u) << c.path << ": " << reply;
        EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

TEST_F(hosted_worker_host, a_family_worker_answers_with_the_adapter_through_its_life)
{
    EXPECT_EQ(host->load_family_worker(adapter("ta_family"), R"(load=0:{"extra":1};start=0:started)",
                                       with_bridge, 7, 3, false),
              R"({"extra":1,"remote_ui_input_protocol_version":2})");
    EXPECT_EQ(host->identity()->event_bridge_name, "events");
    EXPECT_EQ(host->start("{}", 0, 0, 0, 1.0f), "started") << "the adapter's success text passes";
    EXPECT_TRUE(host->identity()->family_events_enabled);
    EXPECT_EQ(host->stop(), "");
    EXPECT_FALSE(host->identity()->family_events_enabled);
    EXPECT_EQ(host->worker_state(), Hosted_worker_state::loaded);
    EXPECT_EQ(host->unload_in_process(), "");
    EXPECT_EQ(adapter_journal("ta_family"),
              "create load set_event_callbacks start stop set_event_callbacks(null) unload destroy ");

    EXPECT_EQ(host->load_family_worker(adapter("ta_family"), "load=0:not json", protocol_2, 7, 3, false),
              R"({"remote_ui_input_protocol_version":2})");
    EXPECT_EQ(host->start("{}", 0, 0, 0, 1.0f), "") << "no bridge named: no event callbacks";
    EXPECT_EQ(adapter_journal("ta_family"), "create load start ");
}

TEST_F(hosted_worker_host, a_failing_adapter_start_or_stop_leaves_the_worker_failed)
{
    const struct {
        const char* script;
        const char* start;
        const char* stop;
    } cases[] = {
        {"start=0:ERROR: no start", "ERROR: no start", nullptr},
        {"start=5", "ERROR: worker family adapter start failed with result 5", nullptr},
        {"set_event_callbacks=1:no events", "ERROR: no events", nullptr},
        {"stop=2:stuck", "", "ERROR: stuck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(host->load_family_worker(adapter("ta_family"), c.script, with_bridge, 7, 3, false).front(),
                  '{');
        EXPECT_EQ(host->start("{}", 0, 0, 0, 1.0f), c.start);
        if (c.stop != nullptr) {
            EXPECT_EQ(host->stop(), c.stop);
        }
        EXPECT_EQ(host->worker_state(), Hosted_worker_state::failed);
        EXPECT_FALSE(host->identity()->family_events_enabled);
        EXPECT_NE(adapter_journal("ta_family").find("set_event_callbacks(null)"), std::string::npos);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

// Runtime controls reach the adapter without the plug-in's checks; whole messages and provider requests are
// for plug-ins only.
TEST_F(hosted_worker_host, a_family_worker_takes_runtime_controls_only)
{
    const auto set_control = [&](std::uint32_t type) {
        return host->set_runtime_control("gain", type, 0, 1, 2, 0.5, "text", 1, "choice");
    };
    const struct {
        const char* script;
        const char* reply;
    } cases[] = {
        {"", ""},
        {"set_runtime_control=0:applied", "applied"},
        {"set_runtime_control=4:bad gain", "ERROR: bad gain"},
        {"set_runtime_control=4", "ERROR: worker family adapter set_runtime_control failed with result 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(host->load_family_worker(adapter("ta_family"), c.script, protocol_2, 7, 3, false).front(),
                  '{');
        EXPECT_EQ(set_control(5), "ERROR: Hosted worker host is not running");
        ASSERT_EQ(host->start("{}", 0, 0, 0, 1.0f), "");
        EXPECT_EQ(set_control(6), "ERROR: Unknown runtime-control value type 6");
        EXPECT_EQ(set_control(5), c.reply);
        EXPECT_EQ(adapter_journal("ta_family"), "create load start set_runtime_control ");
        EXPECT_EQ(host->submit_message(7, 3, "m", "c1", ~std::uint64_t{0}),
                  R"({"code":4,"error":"Hosted worker is not running."})");
        EXPECT_EQ(host->deliver_provider_request("t", R"({"deadline_ns_from_now":"1"})", "ns", "cls", "", 1,
                                                 1, "press", "{}"),
                  R"({"host_code":2,"message":"worker family adapter does not support provider requests"})");
        EXPECT_EQ(host->worker_state(), Hosted_worker_state::running);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

TEST_F(hosted_worker_host, the_family_event_callback_refuses_with_a_bounded_message)
{
    const auto emit = [&](void* context, std::uint64_t session, const char* payload, std::uint32_t length,
                          std::uint32_t capacity) {
        std::string buffer(16 + capacity, '#');
        const int code = QVX_Hosted_worker_host::event_emit_json_callback(
            context, session, 3, "source", "stream", 0, 0.0, payload, length, capacity, buffer.data());
        return std::make_pair(code, std::string(buffer.c_str()));
    };
    using Answer = std::pair<int, std::string>;
    EXPECT_EQ(emit(nullptr, 7, "{}", 2, 64), (Answer{2, "processor event callback host context is null"}));
    ASSERT_EQ(host->load_family_worker(adapter("ta_family"), "", protocol_2, 7, 3, false).front(), '{');
    ASSERT_EQ(host->start("{}", 0, 0, 0, 1.0f), "");
    EXPECT_EQ(emit(host.get(), 7, "{}", 2, 64), (Answer{2, "processor event bridge is not configured"}));
    ASSERT_EQ(host->stop(), "");
    ASSERT_EQ(host->unload_in_process(), "");

    ASSERT_EQ(host->load_family_worker(adapter("ta_family"), "", with_bridge, 7, 3, false).front(), '{');
    ASSERT_EQ(host->start("{}", 0, 0, 0, 1.0f), "");
    EXPECT_EQ(emit(host.get(), 8, "{}", 2, 64), (Answer{2, "stale processor event callback"}));
    EXPECT_EQ(emit(host.get(), 8, "{}", 2, 10), (Answer{2, "stale pro"}));
    EXPECT_EQ(emit(host.get(), 8, "{}", 2, 1), (Answer{2, ""}));
    EXPECT_EQ(emit(host.get(), 7, nullptr, 4, 64), (Answer{2, "processor event JSON pointer is null"}));
}

}
}
