// Loses memory on purpose, for the tests of the address build's leak check: with no argument a program with Qt
// Quick that shows no window, with "window" the same after it has shown a Qt Quick window.

#include <QGuiApplication>
#include <QQuickWindow>

#include <cstring>
#include <memory>

namespace {

int* volatile last_block = nullptr;

// Many blocks, so that a stale copy of one pointer left on the stack cannot hide them all.
__attribute__((noinline)) void lose_blocks()
{
    for (int block = 0; block < 64; ++block)
        last_block = new int[16];
    last_block = nullptr;
}

}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    std::unique_ptr<QQuickWindow> window;
    if (argc > 1 && std::strcmp(argv[1], "window") == 0) {
        window = std::make_unique<QQuickWindow>();
        window->show();
    }
    lose_blocks();
    return 0;
}
