// item_upload_benchmark [--frames N]: 1920 × 1080 frames paced at 60 Hz, each changing one 64 × 64 square,
// drawn a quarter size: once by the remote surface item from a framebuffer file (only the square is uploaded)
// and once by an item that makes a new texture from the whole image every frame; basic render loop, no swap
// interval. Prints per mode the median publish-to-swap latency and the process CPU time per frame.

#include "benchmarks/remote/whole_image_item.h"
#include "hosted_worker/framebuffer_store.h"
#include "remote/qvx_remote_surface_item.h"
#include "tests/corvix/support/temp_dir.h"
#include "tests/support/frame_swaps.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QThread>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
// Drawn a quarter size, so that drawing the window weighs little beside the uploads.
const QSize shown(width / 4, height / 4);

using Clock = std::chrono::steady_clock;

double cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A session that only reports its file.
class File_session : public qvx::QVX_Remote_surface_session {
public:
    QString framebuffer_path() const override { return path; }
    std::uint64_t store_generation() const override { return generation; }
    bool connected() const override { return true; }
    bool send_mouse_move(int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_press(int, int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_release(int, int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_double_click(int, int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_scroll(int, int, float, float, int, std::uint64_t) override { return true; }
    void send_key_press(const qvx::Remote_key_event&) override {}
    void send_key_release(const qvx::Remote_key_event&) override {}
    void send_text_input(const QString&) override {}
    bool send_enter(int, int, std::uint64_t) override { return true; }
    bool send_leave(int, int, std::uint64_t) override { return true; }
    void send_resize(int, int) override {}
    void send_focus(bool) override {}
    void send_visible(bool) override {}
    void send_scale_factor(float) override {}
    void send_dark_mode(bool) override {}
    void publish() { Q_EMIT frame_ready(); }

    QString path;
    std::uint64_t generation = 1;
};

struct Result {
    double median_latency_ms = 0;
    double cpu_ms_per_frame = 0;
};

// Paints the damaged square of frame i into pixels (rows top first), returns its rectangle.
QRect damage_square(int i)
{
    return QRect((i * 97) % (width - 64), (i * 53) % (height - 64), 64, 64);
}

Result measure(QQuickWindow& window, int frames, const std::function<void(int)>& publish)
{
    std::vector<double> latencies;
    const sorvane::test::Frame_swaps swaps(window);
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto due = start + std::chrono::microseconds(i * 16667);
        while (Clock::now() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        const int before = swaps.count();
        const auto published = Clock::now();
        publish(i);
        while (swaps.count() == before) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(100);
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - published).count());
    }
    const double cpu = cpu_seconds() - cpu_start;
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], cpu * 1000 / frames};
}

}

int main(int argc, char** argv)
{
    // Uploads, not the display's refresh, should decide when a frame is on screen.
    qputenv("QSG_RENDER_LOOP", "basic");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication application(argc, argv);
    int frames = 240;
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0)
        frames = std::max(10, std::atoi(argv[2]));
    QQuickWindow window;
    window.resize(shown);
    window.show();
    while (!window.isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    corvix::test::Temp_dir directory;
    qvx::Framebuffer_store store(directory.path(), "ui_surface_benchmark", width, height, 1);
    File_session session;
    session.path = QString::fromStdString(store.path().string());
    auto* item = new qvx::QVX_Remote_surface_item(window.contentItem());
    item->setSize(shown);
    // Not resized to the item: the file keeps its 1080p frames and the item scales them down.
    item->set_session_resize_enabled(false);
    item->bind_session(&session);
    std::vector<std::uint32_t> picture(std::size_t(width) * height, 0xFF204080u);
    const auto publish_remote = [&](int i) {
        const QRect square = damage_square(i);
        for (int y = square.top(); y <= square.bottom(); ++y)
            std::fill_n(picture.begin() + std::ptrdiff_t(y) * width + square.left(), 64, 0xFF000000u | (i * 7919));
        unsigned char* pixels = store.begin_frame(width, height);
        std::memcpy(pixels, picture.data(), picture.size() * 4);
        const int rect[1][4] = {{square.x(), square.y(), 64, 64}};
        store.publish_frame(1, rect, 0);
        session.publish();
    };
    publish_remote(0);
    const Result remote = measure(window, frames, publish_remote);
    item->unbind_session();
    delete item;

    auto* full = new Whole_image_item;
    full->setParentItem(window.contentItem());
    full->setSize(shown);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFF204080u);
    const Result whole = measure(window, frames, [&](int i) {
        const QRect square = damage_square(i);
        for (int y = square.top(); y <= square.bottom(); ++y)
            std::fill_n(reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + square.left(), 64,
                        0xFF000000u | (i * 7919));
        full->image = image;
        full->update();
    });
    const QJsonObject outcome{
        {"frames", frames},
        {"damage_latency_ms", remote.median_latency_ms},
        {"damage_cpu_ms", remote.cpu_ms_per_frame},
        {"full_latency_ms", whole.median_latency_ms},
        {"full_cpu_ms", whole.cpu_ms_per_frame},
        {"latency_ratio", remote.median_latency_ms / whole.median_latency_ms},
        {"cpu_ratio", remote.cpu_ms_per_frame / whole.cpu_ms_per_frame},
    };
    std::printf("%s\n", QJsonDocument(outcome).toJson(QJsonDocument::Compact).constData());
    return 0;
}
