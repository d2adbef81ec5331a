// The remote-UI surface through the host's callbacks, as a plug-in thread calls them: its framebuffer files,
// what the UI bridge hears and in which order, and a plug-in thread still drawing while stop destroys it.
#include "host_ui_fixture.h"

#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace hosted_worker_test {
namespace {

using Host = qvx::QVX_Hosted_worker_host;

void* create(Host* host, int width, int height, std::uint32_t pixel_format = 0, std::uint32_t size = 16)
{
    const qz_remote_ui_surface_desc_t desc{size, width, height, pixel_format};
    return Host::ui_create_surface_callback(host, &desc);
}

// One frame of the size, every pixel the colour; false when no frame could be begun.
bool draw(Host* host, void* surface, int width, int height, std::uint32_t colour = 0xff00ff00u)
{
    int stride = 0;
    auto* pixels =
        static_cast<unsigned char*>(Host::ui_begin_frame_callback(host, surface, width, height, &stride));
    if (pixels == nullptr)
        return false;
    EXPECT_EQ(stride, width * 4);
    for (int y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * std::size_t(stride)), width,
                    colour);
    Host::ui_end_frame_callback(host, surface, 0, nullptr, 1);
    return true;
}

TEST_F(hosted_worker_host_ui, a_surface_is_announced_before_its_frames_and_its_files_are_replaced_in_order)
{
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
    void* const surface = create(host.get(), 100, 100);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(framebuffer_files().size(), 1);
    const QString first_file = framebuffer_files().front();
    ASSERT_TRUE(draw(host.get(), surface, 100, 100));
    const std::vector<std::string> first = calls();
    ASSERT_EQ(first.size(), 2u);
    const std::uint64_t generation = std::stoull(first[0].substr(std::string("created ").size()));
    EXPECT_EQ(first[0], "created " + std::to_string(generation) + " file=1");
    EXPECT_EQ(first[1], "frame " + std::to_string(generation));

    // Wider but shorter: a store of exactly 120 x 80 in a new file, announced while the old one still exists.
    ASSERT_TRUE(draw(host.get(), surface, 120, 80));
    const std::string grown = std::to_string(generation + 1);
    EXPECT_EQ(calls(),
              (std::vector<std::string>{first[0], first[1], "created " + grown + " file=1 previous_file=1",
                                        "frame " + grown}));
    ASSERT_EQ(framebuffer_files().size(), 1);
    EXPECT_NE(framebuffer_files().front(), first_file) << "the old file is gone";
    EXPECT_TRUE(framebuffer_files().front().endsWith(QStringLiteral("_surf") + QString::fromStdString(grown) +
                                                     QStringLiteral(".qrui")));
    EXPECT_TRUE(draw(host.get(), surface, 100, 40)) << "a smaller frame keeps the store";
    EXPECT_EQ(calls().back(), "frame " + grown);

    Host::ui_set_cursor_callback(host.get(), surface, 4);
    Host::ui_destroy_surface_callback(host.get(), surface);
    EXPECT_EQ(calls().back(), "destroyed file=1") << "the bridge hears of it before its file goes";
    EXPECT_TRUE(framebuffer_files().isEmpty());
    EXPECT_EQ(calls()[calls().size() - 2], "cursor 4");

    // A new surface after that; stop destroys it without telling the bridge and leaves no file.
    ASSERT_NE(create(host.get(), 100, 100), nullptr);
    const std::size_t before_stop = calls().size();
    ASSERT_EQ(host->stop(), "");
    EXPECT_TRUE(framebuffer_files().isEmpty());
    EXPECT_EQ(calls().size(), before_stop);
}

// TMPDIR, TMP and TEMP as this test found them, restored when it ends.
class Temporary_directory_variables {
public:
    Temporary_directory_variables()
    {
        for (const char* name : names)
            m_saved.push_back({qEnvironmentVariableIsSet(name), qgetenv(name)});
    }
    ~Temporary_directory_variables()
    {
        for (std::size_t i = 0; i < std::size(names); ++i)
            set(names[i], m_saved[i].first ? m_saved[i].second.constData() : nullptr);
    }
    // Null unsets.
    static void set(const char* name, const char* value)
    {
        if (value != nullptr)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    static constexpr const char* names[] = {"TMPDIR", "TMP", "TEMP"};

private:
    std::vector<std::pair<bool, QByteArray>> m_saved;
};

// An empty variable counts as unset, as for every other user of the store: taken as the host's working
// directory, it would give files the application never finds, and the store refuses it anyway.
TEST_F(hosted_worker_host_ui, an_empty_temporary_directory_variable_is_passed_over)
{
    const QByteArray here = directory.path().toUtf8();
    struct Row {
        const char* values[3]; // TMPDIR, TMP, TEMP
        const char* expected;
    };
    const Row rows[] = {
        {{"", here.constData(), nullptr}, here.constData()},
        {{nullptr, "", here.constData()}, here.constData()},
        {{"", "", ""}, "/tmp"},
    };
    const Temporary_directory_variables restore;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        host.reset();
        for (std::size_t i = 0; i < 3; ++i)
            Temporary_directory_variables::set(Temporary_directory_variables::names[i], row.values[i]);
        host = std::make_unique<Host>();
        EXPECT_EQ(host->identity()->store_directory, std::string(row.expected) + "/");
        ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
        void* const surface = create(host.get(), 10, 10);
        ASSERT_NE(surface, nullptr) << "the store was created";
        const QString pattern =
            QStringLiteral("ui_surface_%1_*.qrui").arg(QCoreApplication::applicationPid());
        EXPECT_EQ(QDir(QString::fromUtf8(row.expected)).entryList({pattern}, QDir::Files).size(), 1);
        Host::ui_destroy_surface_callback(host.get(), surface);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

TEST_F(hosted_worker_host_ui, refused_surfaces_and_foreign_handles)
{
    ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
    const Log_capture log;
    EXPECT_EQ(create(host.get(), 10, 10, 0, 12), nullptr) << "a descriptor too small";
    EXPECT_EQ(create(host.get(), 10, 10, 1), nullptr);
    EXPECT_EQ(create(host.get(), 0, 10), nullptr);
    EXPECT_EQ(Host::ui_create_surface_callback(nullptr, nullptr), nullptr);
    EXPECT_EQ(log.count_containing(QStringLiteral("Remote UI: unsupported pixel format")), 1);
    EXPECT_EQ(log.count_containing(QStringLiteral("Remote UI: invalid surface dimensions")), 1);
    void* const surface = create(host.get(), 10, 10);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(create(host.get(), 10, 10), nullptr);
    EXPECT_EQ(log.count_containing(QStringLiteral("Remote UI: surface already exists")), 1);

    int foreign = 0;
    EXPECT_EQ(Host::ui_begin_frame_callback(host.get(), &foreign, 4, 4, nullptr), nullptr);
    Host::ui_destroy_surface_callback(host.get(), &foreign);
    Host::ui_set_cursor_callback(host.get(), nullptr, 2);
    EXPECT_EQ(framebuffer_files().size(), 1);
    ASSERT_NE(Host::ui_begin_frame_callback(host.get(), surface, 10, 10, nullptr), nullptr);
    EXPECT_EQ(Host::ui_begin_frame_callback(host.get(), surface, 10, 10, nullptr), nullptr)
        << "a frame is open already";

    qz_remote_ui_initial_state_t state{};
    EXPECT_EQ(Host::ui_get_initial_state_callback(host.get(), &state), 0) << "the start offered no flags";
    EXPECT_EQ(state.struct_size, 20u);
    EXPECT_EQ(state.width, 640);
}

TEST_F(hosted_worker_host_ui, a_failed_remote_ui_initialisation_fails_the_start_until_unload)
{
    const QJsonObject refusing{{"results", QJsonObject{{"qz_remote_ui_init_v2", QJsonArray{3}}}},
                               {"errors", QJsonObject{{"qz_remote_ui_init_v2", "no display"}}}};
    ASSERT_EQ(start_with_bridge("tp_ui", refusing), "ERROR: Remote UI initialization failed: no display");
    EXPECT_EQ(host->worker_state(), qvx::Hosted_worker_state::failed);
    EXPECT_EQ(host->stop(), "ERROR: Hosted worker host is not running");
    ASSERT_EQ(host->unload_in_process(), "");
    EXPECT_EQ(journal_entries().filter(QRegularExpression("qz_|qvx_destroy")),
              (QStringList{"qz_remote_ui_init_v2", "qvx_destroy"}));
}

TEST_F(hosted_worker_host_ui, a_bridge_that_is_not_there_leaves_no_surface_and_no_file)
{
    ASSERT_EQ(load("tp_ui"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
    ASSERT_EQ(start({{"no_draw", true}}, {{"ui_bridge_name", "no_such_bridge"}}), "");
    const Log_capture log;
    EXPECT_EQ(create(host.get(), 10, 10), nullptr);
    EXPECT_EQ(log.count_containing(QStringLiteral("Remote UI: surface_created failed: ")), 1);
    EXPECT_TRUE(framebuffer_files().isEmpty());
    EXPECT_TRUE(calls().empty());
}

// The application answers surface_created and surface_destroyed on its GUI thread, which may at that moment
// be waiting for the host itself (its stop, say). Stop must not wait for a plug-in thread's call that is still
// unanswered, and whatever that call made or unmade meanwhile leaves no surface and no file once it returns.
TEST_F(hosted_worker_host_ui, stop_does_not_wait_for_a_surface_call_the_application_has_yet_to_answer)
{
    struct Case {
        const char* name;
        bool surface_first;
        std::function<void*(Host*, void*)> call;
    };
    const Case cases[] = {
        {"created", false, [](Host* host, void*) { return create(host, 32, 32); }},
        {"grown", true,
         [](Host* host, void* surface) { return Host::ui_begin_frame_callback(host, surface, 64, 64, nullptr); }},
        {"destroyed", true,
         [](Host* host, void* surface) -> void* {
             Host::ui_destroy_surface_callback(host, surface);
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
        void* const surface = c.surface_first ? create(host.get(), 32, 32) : nullptr;
        ASSERT_EQ(surface != nullptr, c.surface_first);
        hold_answers(true);
        std::atomic<void*> returned{&returned};
        std::thread plugin_thread([&] { returned = c.call(host.get(), surface); });
        // Not the event loop: that would answer the call.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waiting_answers() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(waiting_answers(), 1);

        const auto began = std::chrono::steady_clock::now();
        if (surface != nullptr) {
            EXPECT_EQ(Host::ui_begin_frame_callback(host.get(), surface, 16, 16, nullptr), nullptr)
                << "no frame begins on a store about to be replaced or unmapped";
        }
        EXPECT_EQ(host->stop(), "");
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        EXPECT_EQ(waiting_answers(), 1) << "the host waited " << took.count() << " ms for the application's answer";
        run_posted();
        plugin_thread.join();
        hold_answers(false);
        EXPECT_EQ(returned.load(), nullptr) << "the plug-in holds no surface after stop";
        EXPECT_TRUE(framebuffer_files().isEmpty());
        const std::vector<std::string> heard = calls();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "unanswered"), 0);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

// A plug-in thread keeps drawing while stop shuts the remote UI down and destroys the surface: each of its
// calls finds the surface whole or gone, never half destroyed (run under ThreadSanitizer by hand).
TEST_F(hosted_worker_host_ui, a_plugin_thread_drawing_during_stop_meets_a_whole_surface_or_none)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(start_with_bridge("tp_ui", {{"no_draw", true}}), "");
        void* const surface = create(host.get(), 32, 32);
        ASSERT_NE(surface, nullptr);
        std::atomic<bool> stopped{false};
        std::atomic<int> frames{0};
        std::thread plugin_thread([&] {
            bool after_stop = false;
            // Draws on until a few calls after stop returned; sizes alternate so that some frames grow the
            // store.
            for (int i = 0; !after_stop || i < 50; ++i) {
                after_stop = after_stop || stopped.load();
                const int size = 32 + (i % 3) * 8;
                if (Host::ui_begin_frame_callback(host.get(), surface, size, size, nullptr) != nullptr) {
                    Host::ui_end_frame_callback(host.get(), surface, 0, nullptr, 0);
                    ++frames;
                }
                if (after_stop) {
                    EXPECT_EQ(Host::ui_begin_frame_callback(host.get(), surface, 8, 8, nullptr), nullptr);
                }
            }
        });
        while (frames.load() < 3)
            std::this_thread::yield();
        ASSERT_EQ(host->stop(), "");
        stopped = true;
        plugin_thread.join();
        EXPECT_TRUE(framebuffer_files().isEmpty());
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

}
}
