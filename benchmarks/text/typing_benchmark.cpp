/*
 * Times how long an editor item takes to handle one key press in the middle of a large document.
 * Each benchmark builds a window, an item and a session, warms the item up and then sends key
 * events straight to it; the two registrations differ only in the keybinding scheme.
 */
#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_session.h"

#include <QApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTest>

#include <benchmark/benchmark.h>

// Typing one character into a 10 MB document through the item: "default" hands the key to the
// editor directly, vscode goes through the keyboard command layer first.
namespace {

QString ten_megabytes_of_python()
{
    const QString block = QStringLiteral("def function(argument):\n    return argument * 2  # a comment\n");
    QString text;
    // The text is plain ASCII, so QString's count of UTF-16 units equals the bytes of its UTF-8
    // form.
    while (text.size() < 10 * 1024 * 1024)
        text += block;
    return text;
}

void typing_into_10mb(benchmark::State& state, const char* scheme)
{
    QQuickWindow window;
    window.resize(1000, 800);
    auto* item = new QVX_text_document_item(window.contentItem());
    item->setSize(QSizeF(1000, 800));
    QVX_text_document_session session(QStringLiteral("bench"));
    session.initialize_from_text(ten_megabytes_of_python(), QStringLiteral("bench.py"));
    item->set_session(&session);
    item->set_editor_keybindings(QString::fromLatin1(scheme));
    window.show();
    window.requestActivate();
    // The item can hold active focus only in an active window, so a run without one is reported as
    // an error.
    if (!QTest::qWaitForWindowActive(&window)) {
        state.SkipWithError("the window did not become active");
        return;
    }
    item->forceActiveFocus();
    // Styling everything up front keeps the first pass over the document out of the timed keys.
    item->send(SCI_COLOURISE, 0, -1);
    item->send(SCI_GOTOPOS, uptr_t(item->send(SCI_GETLENGTH) / 2));
    const auto type_x = [item] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // sendEvent() returns after the item has handled the key, so the timed loop covers the
        // handling itself.
        QCoreApplication::sendEvent(item, &press);
    };
    // The first keys pay for styling and layout around the caret; they are not the typing cost.
    for (int i = 0; i < 200; ++i)
        type_x();
    // Events posted during the warm-up are dealt with here; the timed loop runs no event loop, so
    // posted work stays out of its figures.
    QCoreApplication::processEvents();
    for (auto _ : state)
        type_x();
    benchmark::DoNotOptimize(item->send(SCI_GETLENGTH));
    // Locals are destroyed in reverse order, the session before the window, so the item that uses
    // the session goes first.
    delete item;
}

}

// A fixed count makes both schemes grow the document equally, by up to 2200 characters with the
// warm-up.
BENCHMARK_CAPTURE(typing_into_10mb, default, "default")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(3);
BENCHMARK_CAPTURE(typing_into_10mb, vscode, "vscode")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(3);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
