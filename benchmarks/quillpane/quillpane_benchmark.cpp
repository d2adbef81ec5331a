/*
 * Times a Quillpane_item on about 10 MB of C++: replacing and styling the whole text, one key
 * press at its end, and scrolling with a render step at 1000x800. The benchmarks take their text
 * from one shared sample and set up the lexer through prepare before they fill the item. The two
 * that show a window load, style and process pending events before the timed loop, so that work
 * stays out of the result.
 */
#include "quillpane/quillpane_item.h"

#include <ILexer.h>
#include <Lexilla.h>

#include <QApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

namespace {

QByteArray ten_megabytes_of_cpp()
{
    const QByteArray block = "// comment line with some words\n"
                             "static int value = 42; const char* name = \"a string literal\";\n"
                             "int function(int argument) { return argument * 2 + value; }\n";
    QByteArray text;
    // Whole blocks are appended until the limit is reached, so the text overshoots 10 MB by less
    // than one block and ends in a newline.
    while (text.size() < 10 * 1024 * 1024)
        text += block;
    return text;
}

const QByteArray& sample()
{
    static const QByteArray text = ten_megabytes_of_cpp();
    return text;
}

// Exposes the GUI-thread render step that the scene graph asks for.
class Render_probe : public Quillpane_item {
public:
    using Quillpane_item::Quillpane_item;
    using Quillpane_item::updatePolish;
};

void prepare(Quillpane_item& item)
{
    // The item takes ownership of the lexer, so each item needs one of its own.
    item.send(SCI_SETILEXER, 0, reinterpret_cast<sptr_t>(CreateLexer("cpp")));
    item.sends(SCI_SETKEYWORDS, 0, "int return static const char");
}

void set_and_style_10mb(benchmark::State& state)
{
    Quillpane_item item;
    prepare(item);
    for (auto _ : state) {
        // Setting the text again discards the earlier styling, so every pass styles from position
        // 0 to the end, which -1 stands for.
        item.sends(SCI_SETTEXT, 0, sample().constData());
        item.send(SCI_COLOURISE, 0, -1);
        benchmark::DoNotOptimize(item.send(SCI_GETENDSTYLED));
    }
    state.SetBytesProcessed(state.iterations() * sample().size());
}
BENCHMARK(set_and_style_10mb)->Unit(benchmark::kMillisecond)->Iterations(5);

void keystroke_at_end_of_10mb(benchmark::State& state)
{
    QQuickWindow window;
    window.resize(1000, 800);
    auto* item = new Quillpane_item(window.contentItem());
    item->setSize(QSizeF(1000, 800));
    window.show();
    prepare(*item);
    item->sends(SCI_SETTEXT, 0, sample().constData());
    item->send(SCI_COLOURISE, 0, -1);
    item->send(SCI_DOCUMENTEND);
    item->forceActiveFocus();
    QCoreApplication::processEvents();
    // The typed characters stay, so the last line, empty at first, grows by one x per pass.
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(item, &press);
    }
    benchmark::DoNotOptimize(item->send(SCI_GETLENGTH));
}
BENCHMARK(keystroke_at_end_of_10mb)->Unit(benchmark::kMicrosecond);

void render_1000x800(benchmark::State& state)
{
    QQuickWindow window;
    window.resize(1000, 800);
    auto* item = new Render_probe(window.contentItem());
    item->setSize(QSizeF(1000, 800));
    window.show();
    prepare(*item);
    item->set_auto_line_number_margin(0, 16);
    item->sends(SCI_SETTEXT, 0, sample().constData());
    item->send(SCI_COLOURISE, 0, -1);
    QCoreApplication::processEvents();
    int line = 0;
    for (auto _ : state) {
        // A new position each time, so nothing is drawn from a cache.
        item->scrollVertical(line += 3);
        // Called directly, so the step runs within the timed pass instead of waiting for the scene
        // graph.
        item->updatePolish();
    }
}
BENCHMARK(render_1000x800)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
