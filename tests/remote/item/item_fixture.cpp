/*
 * Builds the window, item, framebuffer file and recording session that the tests share, and steps
 * them by hand on the test's thread. A test calls make_store before publish, since publish writes
 * through the store pointer, and paints afterwards to have the item take the frame up.
 */
#include "tests/remote/item/item_fixture.h"

#include <QCoreApplication>
#include <QSGNode>

#include <cstring>

namespace qvx::remote_test {

void Open_surface_item::paint()
{
    // The node from the last paint goes back in, as the scene graph would do it; the item owns the
    // result.
    m_node = updatePaintNode(m_node, nullptr);
}

Open_surface_item::~Open_surface_item()
{
    delete m_node;
}

Item_fixture::Item_fixture(float ratio, QQuickItem* parent)
{
    window.resize(980, 640);
    item = new Open_surface_item(parent ? parent : window.contentItem());
    item->internals().window_ratio = [ratio](const QQuickWindow&) { return ratio; };
    item->setSize(QSizeF(256, 256));
}

void Item_fixture::make_store(int width, int height, std::uint64_t generation)
{
    store = std::make_unique<Framebuffer_store>(directory.path(), "ui_surface_test", width, height, generation);
    session.path = QString::fromStdString(store->path().string());
    session.generation = generation;
}

void Item_fixture::publish(int width, int height, std::uint32_t colour, std::uint32_t flags)
{
    unsigned char* pixels = store->begin_frame(width, height);
    for (int i = 0; i < width * height; ++i)
        std::memcpy(pixels + std::size_t(i) * 4, &colour, 4);
    store->publish_frame(0, nullptr, flags);
    session.publish();
}

bool Item_fixture::has_frame()
{
    std::lock_guard lock(internals().mutex);
    return internals().presentation.has_frame();
}

}
