/*
 * Gives each editor test a fresh, exposed window and helpers to add items, focus them, type and
 * wait for drawing. A test adds an item, focuses it and then types, since keys go to the window's
 * focus item.
 */
#pragma once

#include "quillpane/quillpane_item.h"
#include "tests/support/event_wait.h"
#include "tests/support/frame_swaps.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quillpane_test {

// A shown window with editor items laid side by side.
class Window_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(800, 480);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }

    void TearDown() override { window.reset(); }

    // The window's content item becomes the parent, so the item is deleted with the window and the
    // test must not delete it.
    template <class Item = Quillpane_item> Item* add_item(QRectF geometry = QRectF(0, 0, 800, 480))
    {
        auto* item = new Item(window->contentItem());
        item->setPosition(geometry.topLeft());
        item->setSize(geometry.size());
        return item;
    }

    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    void focus(Quillpane_item* item)
    {
        window->requestActivate();
        item->forceActiveFocus();
        ASSERT_TRUE(sorvane::test::wait_until([&] { return item->hasActiveFocus(); }, 5000));
    }

    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window.get(), *c);
    }

    // Waits until the scene graph has drawn at least one more frame.
    bool wait_for_frame()
    {
        const sorvane::test::Frame_swaps frames(*window);
        window->update();
        return sorvane::test::wait_until([&frames] { return frames.count() > 0; }, 10000);
    }

    std::unique_ptr<QQuickWindow> window;
};

// Gives UTF-8 bytes, which compare directly with string literals.
inline QByteArray text_of(const Quillpane_item& item)
{
    return item.text().toUtf8();
}

} // namespace quillpane_test
