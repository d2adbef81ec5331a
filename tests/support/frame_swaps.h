#pragma once

#include <QObject>
#include <QQuickWindow>

#include <functional>
#include <utility>

namespace sorvane::test {

// Counts the frames a window swaps, as seen on the thread that made the counter, and runs `on_swap` after each.
// A frame swapped on the render thread reaches the counter as a call posted to it, and Qt drops such calls with
// their receiver: a wait that keeps its counter as a local leaves nothing behind that could run once it ended.
class Frame_swaps : public QObject {
public:
    explicit Frame_swaps(QQuickWindow& window, std::function<void()> on_swap = {}) : on_swap_(std::move(on_swap))
    {
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            ++count_;
            if (on_swap_)
                on_swap_();
        });
    }

    int count() const { return count_; }

private:
    std::function<void()> on_swap_;
    int count_ = 0;
};

}
