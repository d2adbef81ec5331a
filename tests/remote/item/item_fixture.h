#pragma once

#include "hosted_worker/framebuffer_store.h"
#include "remote/qvx_remote_surface_item.h"
#include "remote/remote_surface_item_private.h"
#include "tests/corvix/support/temp_dir.h"
#include "tests/remote/item/recording_surface_session.h"

#include <QQuickWindow>

#include <cstdint>
#include <memory>

namespace qvx::remote_test {

// The item with its protected Qt Quick entry points open to the tests: painting runs on the test's thread
// as the render thread would run it, and events go straight to the handlers.
class Open_surface_item : public QVX_Remote_surface_item {
public:
    using QVX_Remote_surface_item::QVX_Remote_surface_item;
    using QVX_Remote_surface_item::dropEvent;
    using QVX_Remote_surface_item::dragEnterEvent;
    using QVX_Remote_surface_item::focusInEvent;
    using QVX_Remote_surface_item::focusOutEvent;
    using QVX_Remote_surface_item::hoverEnterEvent;
    using QVX_Remote_surface_item::hoverLeaveEvent;
    using QVX_Remote_surface_item::hoverMoveEvent;
    using QVX_Remote_surface_item::inputMethodEvent;
    using QVX_Remote_surface_item::keyPressEvent;
    using QVX_Remote_surface_item::mousePressEvent;
    using QVX_Remote_surface_item::mouseReleaseEvent;
    using QVX_Remote_surface_item::touchEvent;
    using QVX_Remote_surface_item::wheelEvent;

    void paint();
    ~Open_surface_item() override;

private:
    QSGNode* m_node = nullptr;
};

// A window that is never shown (surfaces are told visible at once), one item in it, a recording session and
// the framebuffer file a worker host would write.
class Item_fixture {
public:
    explicit Item_fixture(float ratio = 1.0f, QQuickItem* parent = nullptr);

    // A store of this size and generation behind the session; the session reports its file.
    void make_store(int width, int height, std::uint64_t generation = 7);
    // Publishes one frame of a single colour with these flags and tells the item.
    void publish(int width, int height, std::uint32_t colour = 0xFF3060C0u, std::uint32_t flags = 0);
    void bind() { item->bind_session(&session); }
    QVX_Remote_surface_item_private& internals() { return item->internals(); }
    bool has_frame();

    corvix::test::Temp_dir directory;
    QQuickWindow window;
    Recording_surface_session session;
    std::unique_ptr<Framebuffer_store> store;
    Open_surface_item* item = nullptr;
};

}
