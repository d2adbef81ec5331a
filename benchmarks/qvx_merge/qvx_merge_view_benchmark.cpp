/*
 * Times the diff view on a generated pair of files in two comparisons: git writing a diff against
 * the view loading and styling it, and the view's scroll width update against measuring each row.
 * The file pair is made on first use and shared, and run_git_diff turns it into the diff text that
 * the view benchmarks load. Each of those builds its own Shown_view and sends messages straight to
 * its two panes. Styling advances while events are processed, so the load benchmark runs the event
 * loop itself until both panes report that they are done.
 */
#include "qvx_merge/qvx_merge_diff_view.h"
#include "quillpane/quillpane_item.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

// A 50,000-line C++ file against a copy with 1% of its lines changed, shown in the diff view:
// - loading git's whole-file diff until both panes are styled, against git writing that diff;
// - the panes' shared scroll width after a zoom change, against measuring every row exactly in the panes.
namespace {

constexpr int line_count = 50000;

struct Files {
    QTemporaryDir directory;
    QString diff;
};

Files& files()
{
    // The static is built once, on the first call, and keeps the temporary directory alive until
    // the program exits, so later git runs still find the files.
    static Files made = [] {
        Files f;
        std::mt19937 random(50000);
        QStringList left;
        for (int i = 0; i < line_count; ++i)
            left.append(QStringLiteral("    value_%1 = compute(%2, \"%3\");")
                            .arg(i)
                            .arg(random() % 997)
                            .arg(random()));
        QStringList right = left;
        for (int changed = 0; changed < line_count / 100; ++changed) {
            const int index = int(random() % line_count);
            right[index] = QStringLiteral("    changed_%1 = other(%2);").arg(index).arg(random());
        }
        for (const auto& [name, lines] : {std::pair{"old.cpp", left}, std::pair{"new.cpp", right}}) {
            QFile file(QDir(f.directory.path()).filePath(QLatin1String(name)));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write the benchmark files");
            // The final newline keeps git from adding its "No newline at end of file" marker to
            // the diff.
            file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        return f;
    }();
    return made;
}

QByteArray run_git_diff()
{
    QProcess git;
    // Running inside the directory lets git take the bare names, so the temporary path does not
    // appear in the diff headers.
    git.setWorkingDirectory(files().directory.path());
    git.start(QStringLiteral("git"),
              {QStringLiteral("diff"), QStringLiteral("--no-index"), QStringLiteral("--unified=1000000"),
               QStringLiteral("old.cpp"), QStringLiteral("new.cpp")});
    // -1 waits without a time limit, so the output is read after git has ended.
    git.waitForFinished(-1);
    return git.readAllStandardOutput();
}

struct Shown_view {
    QQuickWindow window;
    qvx_merge::QVX_MergeDiffView* view;
    Quillpane_item* left;
    Quillpane_item* right;

    Shown_view()
    {
        window.resize(1400, 900);
        view = new qvx_merge::QVX_MergeDiffView(window.contentItem());
        view->setSize(QSizeF(1400, 900));
        window.show();
        left = view->findChild<Quillpane_item*>(QStringLiteral("qvx_merge_left_text"));
        right = view->findChild<Quillpane_item*>(QStringLiteral("qvx_merge_right_text"));
    }

    bool styled(const Quillpane_item& pane) const
    {
        // Styling runs from the start of the text, so the pane is done once the styled end reaches
        // the length. An empty pane counts as styled, since 0 >= 0.
        return pane.send(SCI_GETENDSTYLED) >= pane.send(SCI_GETLENGTH);
    }
};

void git_writes_the_diff(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run_git_diff());
}

void view_loads_the_diff_until_both_panes_are_styled(benchmark::State& state)
{
    // The diff is made before the loop, so git's time is not part of the view's result.
    const QString diff = QString::fromUtf8(run_git_diff());
    Shown_view shown;
    for (auto _ : state) {
        // Empties the view first, so each pass loads into a cleared view and the check below
        // cannot be met by the styling of the previous pass.
        shown.view->load_texts(QString(), false, QString(), false, QString());
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        shown.view->load_unified_diff(diff);
        while (!shown.styled(*shown.left) || !shown.styled(*shown.right))
            QCoreApplication::processEvents();
        // The library takes seconds, so 250,000,000 ns is reported as 0.25. This works together
        // with UseManualTime at the registration, and the clearing above stays uncounted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// Each zoom change makes the view estimate every row and measure the widest few.
void shared_scroll_width_after_a_zoom_change(benchmark::State& state)
{
    const QString diff = QString::fromUtf8(run_git_diff());
    Shown_view shown;
    shown.view->load_unified_diff(diff);
    int zoom = 0;
    for (auto _ : state) {
        // The passes set 1, 2, 1 and so on, starting from 0, so each one is a real change. Setting
        // the same zoom twice would give the view nothing to recompute.
        zoom = zoom == 1 ? 2 : 1;
        shown.left->send(SCI_SETZOOM, uptr_t(zoom));
    }
    benchmark::DoNotOptimize(shown.left->send(SCI_GETSCROLLWIDTH));
}

void every_row_measured_exactly_after_a_zoom_change(benchmark::State& state)
{
    const QString diff = QString::fromUtf8(run_git_diff());
    Shown_view shown;
    shown.view->load_unified_diff(diff);
    int zoom = 0;
    for (auto _ : state) {
        // The pause keeps the view's own reaction to the zoom out of the time, which leaves the
        // row measurements alone.
        state.PauseTiming();
        zoom = zoom == 1 ? 2 : 1;
        shown.left->send(SCI_SETZOOM, uptr_t(zoom));
        state.ResumeTiming();
        sptr_t widest = 1;
        // The left pane's row count bounds the loop for both panes.
        const sptr_t rows = shown.left->send(SCI_GETLINECOUNT);
        for (sptr_t row = 0; row < rows; ++row)
            for (const Quillpane_item* pane : {shown.left, shown.right}) {
                const sptr_t start = pane->send(SCI_POSITIONFROMLINE, uptr_t(row));
                const sptr_t end = pane->send(SCI_GETLINEENDPOSITION, uptr_t(row));
                // Subtracting the start removes the margin and any horizontal scroll offset: a row
                // from x = 40 to x = 340 is 300 wide. The position is the second argument of this
                // message, so the first is 0.
                widest = std::max(widest, pane->send(SCI_POINTXFROMPOSITION, 0, end) -
                                              pane->send(SCI_POINTXFROMPOSITION, 0, start));
            }
        benchmark::DoNotOptimize(widest);
    }
}

}

BENCHMARK(git_writes_the_diff)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(view_loads_the_diff_until_both_panes_are_styled)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(shared_scroll_width_after_a_zoom_change)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(every_row_measured_exactly_after_a_zoom_change)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Without a platform chosen by the caller, the windows are offscreen and no display is needed.
    // This has to come before QApplication, which picks the platform plugin.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
