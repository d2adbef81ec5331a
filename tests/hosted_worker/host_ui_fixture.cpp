#include "host_ui_fixture.h"

#include "remote/qvx_ui_surface_handler_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <memory>

namespace hosted_worker_test {

namespace {

// Long past any test's own bound: a call that waits this long was never going to be answered.
constexpr auto answer_bound = std::chrono::seconds(10);

bool exists(const std::string& path)
{
    return !path.empty() && QFileInfo::exists(QString::fromStdString(path));
}

struct Held_answer {
    std::mutex mutex;
    std::condition_variable signal;
    bool given = false;
};

}

void hosted_worker_host_ui::SetUp()
{
    // The host reads its framebuffer directory once, when it is made.
    m_had_tmpdir = qEnvironmentVariableIsSet("TMPDIR");
    m_previous_tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", directory.path().toUtf8());
    hosted_worker_host::SetUp();
    m_bridge = std::make_unique<qvx::QVX_Corvix_ui_bridge>();
    ASSERT_TRUE(m_bridge->assign_name(bridge_name));
    qvx::QVX_Ui_surface_handlers handlers;
    handlers.surface_created = [this](const std::string& path, std::uint64_t generation, std::uint64_t) {
        std::string previous;
        {
            const std::lock_guard lock(m_mutex);
            previous = m_last_path;
            m_last_path = path;
        }
        record("created " + std::to_string(generation) + " file=" + std::to_string(exists(path)) +
               (previous.empty() ? "" : " previous_file=" + std::to_string(exists(previous))));
        await_answer();
    };
    handlers.surface_destroyed = [this] {
        std::string path;
        {
            const std::lock_guard lock(m_mutex);
            path = m_last_path;
        }
        record("destroyed file=" + std::to_string(exists(path)));
        await_answer();
    };
    handlers.frame_ready = [this](std::uint64_t generation) {
        record("frame " + std::to_string(generation));
    };
    handlers.cursor_changed = [this](std::int32_t cursor) { record("cursor " + std::to_string(cursor)); };
    handlers.touch_input_supported = [this](bool supported) { record("touch " + std::to_string(supported)); };
    handlers.file_drop_supported = [this](bool supported) { record("drop " + std::to_string(supported)); };
    handlers.render_scale_supported = [this](bool supported) {
        record("scale " + std::to_string(supported));
    };
    m_unregister = qvx::ui_surface_handler_registry::register_handlers(7, 3, std::move(handlers), nullptr);
}

void hosted_worker_host_ui::TearDown()
{
    host.reset();
    run_posted();
    if (m_unregister)
        m_unregister();
    m_bridge.reset();
    hosted_worker_host::TearDown();
    if (m_had_tmpdir)
        qputenv("TMPDIR", m_previous_tmpdir);
    else
        qunsetenv("TMPDIR");
}

std::string hosted_worker_host_ui::start_with_bridge(const char* plugin, QJsonObject payload)
{
    const std::string loaded = load(plugin);
    if (loaded != "QVX_REMOTE_UI_INPUT_V2_ADDRESSED")
        return loaded;
    return start(std::move(payload), {{"ui_bridge_name", bridge_name}});
}

void hosted_worker_host_ui::record(std::string call)
{
    const std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> hosted_worker_host_ui::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

QStringList hosted_worker_host_ui::framebuffer_files() const
{
    return QDir(directory.path()).entryList({QStringLiteral("*.qrui")}, QDir::Files);
}

void hosted_worker_host_ui::run_posted()
{
    QCoreApplication::sendPostedEvents();
}

void hosted_worker_host_ui::hold_answers(bool held)
{
    m_hold_answers = held;
}

int hosted_worker_host_ui::waiting_answers() const
{
    return m_waiting_answers.load();
}

void hosted_worker_host_ui::await_answer()
{
    if (!m_hold_answers.load())
        return;
    const auto answer = std::make_shared<Held_answer>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [answer] {
            const std::lock_guard lock(answer->mutex);
            answer->given = true;
            answer->signal.notify_all();
        },
        Qt::QueuedConnection);
    ++m_waiting_answers;
    bool given = false;
    {
        std::unique_lock lock(answer->mutex);
        given = answer->signal.wait_for(lock, answer_bound, [&] { return answer->given; });
    }
    --m_waiting_answers;
    if (!given)
        record("unanswered");
}

}
