/*
 * Measures how long the diff view takes to handle a key press in its right pane, beside the time
 * of a full load. Each benchmark builds its own Editable_view, whose constructor shows the window,
 * finds the right pane and loads the generated texts before timing starts. The two edit benchmarks
 * share time_key, which places the caret, times one key press and undoes it, so every pass edits
 * the same text.
 */
#include "qvx_merge/qvx_merge_diff_view.h"
#include "quillpane/quillpane_item.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <random>

// Editing the middle of a 50,000-line comparison (1% of the lines changed): one typed character (a text
// edit of one row) and one Enter (a structural edit that re-aligns both texts), each against loading the
// same texts into the view.
namespace {

constexpr int line_count = 50000;

std::pair<QString, QString> texts()
{
    // A fixed seed, so each Editable_view and each run gets identical texts.
    std::mt19937 random(50000);
    QStringList left;
    for (int i = 0; i < line_count; ++i)
        left.append(
            QStringLiteral("    value_%1 = compute(%2, \"%3\");").arg(i).arg(random() % 997).arg(random()));
    QStringList right = left;
    // 500 draws with possible repeats, so up to 500 lines are replaced and none are added or
    // removed.
    for (int changed = 0; changed < line_count / 100; ++changed) {
        const int index = int(random() % line_count);
        right[index] = QStringLiteral("    changed_%1 = other(%2);").arg(index).arg(random());
    }
    return {left.join(QLatin1Char('\n')), right.join(QLatin1Char('\n'))};
}

struct Editable_view {
    QQuickWindow window;
    qvx_merge::QVX_MergeDiffView* view;
    Quillpane_item* right;
    QString left_text;
    QString right_text;

    Editable_view()
    {
        window.resize(1400, 900);
        view = new qvx_merge::QVX_MergeDiffView(window.contentItem());
        view->setSize(QSizeF(1400, 900));
        view->set_viewer_mode(false);
        window.show();
        right = view->findChild<Quillpane_item*>(QStringLiteral("qvx_merge_right_text"));
        std::tie(left_text, right_text) = texts();
        view->load_texts(left_text, false, right_text, false, QStringLiteral("bench.cpp"));
    }

    void press(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // sendEvent delivers the key before it returns, so the timed part covers the pane's direct
        // handling but not work left for the event loop.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(right, &event);
    }

    // Types at the end of the middle line and takes the edit back, timing only the edit.
    void time_key(benchmark::State& state, int key, const QString& text)
    {
        for (auto _ : state) {
            state.PauseTiming();
            right->send(SCI_GOTOPOS, uptr_t(right->send(SCI_GETLINEENDPOSITION, line_count / 2)));
            state.ResumeTiming();
            press(key, text);
            state.PauseTiming();
            // Without this undo, each pass would leave another character or line in the text for
            // the next one.
            press(Qt::Key_Z, QString(), Qt::ControlModifier);
            state.ResumeTiming();
        }
    }
};

void view_loads_the_texts(benchmark::State& state)
{
    Editable_view shown;
    // The constructor has already loaded these texts once, so each timed pass replaces a filled
    // view.
    for (auto _ : state)
        shown.view->load_texts(shown.left_text, false, shown.right_text, false, QStringLiteral("bench.cpp"));
}

void one_typed_character(benchmark::State& state)
{
    Editable_view shown;
    shown.time_key(state, Qt::Key_X, QStringLiteral("x"));
}

void one_enter(benchmark::State& state)
{
    Editable_view shown;
    shown.time_key(state, Qt::Key_Return, QStringLiteral("\r"));
}

}

// The fixed iteration counts bound the run: the untimed undo in each edit pass would otherwise be
// repeated until the timed part alone reached the library's minimum time.
BENCHMARK(view_loads_the_texts)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(one_typed_character)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(one_enter)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // Qt reads this variable while QApplication is constructed, so it must be set before. A value
    // from the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
