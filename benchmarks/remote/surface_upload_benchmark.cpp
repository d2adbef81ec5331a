// surface_upload_benchmark [FRAMES]: 1920 × 1080 frames, each changing one 64 × 64 square, drawn a quarter
// size in one window: once through the surface presentation (only the square is uploaded) and once as a new
// texture from createTextureFromImage per frame (the whole frame is uploaded); both in the same run, with the
// basic render loop and no swap interval, timed from update to the frame's swap. Prints milliseconds per
// frame of each and their ratio.

#include "benchmarks/remote/whole_image_item.h"
#include "remote/surface_item_presentation.h"
#include "tests/support/frame_swaps.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int square = 64;
// Frames are drawn a quarter size, so that drawing the window weighs little beside the uploads.
const QSize shown(width / 4, height / 4);

// Moves a 64 × 64 square of a new colour to the next place of a grid.
QRect paint_square(unsigned char* pixels, int frame)
{
    const int columns = width / square;
    const QRect place((frame % columns) * square, ((frame / columns) % (height / square)) * square, square,
                      square);
    const std::uint32_t colour = 0xFF000000u | std::uint32_t(frame * 2654435761u & 0xFFFFFFu);
    for (int y = place.top(); y <= place.bottom(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(y) * width * 4);
        std::fill(row + place.left(), row + place.left() + square, colour);
    }
    return place;
}

class Damage_item : public QQuickItem {
public:
    Damage_item() { setFlag(ItemHasContents); }
    qvx::Surface_item_presentation presentation;

protected:
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) override
    {
        return presentation.update_paint_node(window(), old_node, width(), height());
    }
};

double milliseconds_per_frame(QQuickWindow& window, QQuickItem& item, int frames,
                              const std::function<void(int)>& next_frame)
{
    const sorvane::test::Frame_swaps swaps(window);
    QElapsedTimer timer;
    for (int frame = -5; frame < frames; ++frame) {
        if (frame == 0)
            timer.start();
        next_frame(frame + 5);
        const int before = swaps.count();
        item.update();
        while (swaps.count() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

}

int main(int argc, char** argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication application(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

    QQuickWindow window;
    window.resize(shown);
    auto* damage_item = new Damage_item;
    damage_item->setParentItem(window.contentItem());
    damage_item->setSize(shown);
    auto* whole_item = new Whole_image_item;
    whole_item->setParentItem(window.contentItem());
    whole_item->setSize(shown);
    whole_item->setVisible(false);
    window.show();
    while (!window.isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const double damaged = milliseconds_per_frame(window, *damage_item, frames, [&](int frame) {
        qvx::Shared_frame_buffer pixels =
            damage_item->presentation.ensure_writable_staging_buffer(std::size_t(width) * height * 4);
        // The other staging buffer held the previous frame: both carry every square painted so far.
        if (frame > 0)
            paint_square(pixels->data(), frame - 1);
        const QRect place = paint_square(pixels->data(), frame);
        damage_item->presentation.submit_staging_buffer(
            width, height, {{place.x(), place.y(), place.width(), place.height()}}, frame == 0,
            qvx::Surface_row_order::top_first);
    });
    damage_item->setVisible(false);
    whole_item->setVisible(true);
    whole_item->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    whole_item->image.fill(Qt::black);
    const double whole = milliseconds_per_frame(
        window, *whole_item, frames, [&](int frame) { paint_square(whole_item->image.bits(), frame); });
    std::printf(
        "{\"frames\":%d,\"damage_ms_per_frame\":%.3f,\"whole_upload_ms_per_frame\":%.3f,\"ratio\":%.2f}\n",
        frames, damaged, whole, whole / damaged);
    return 0;
}
