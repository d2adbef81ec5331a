/*
 * Prepares two texts and the files that hold them, then times three in-process comparisons and one
 * git process on them. The texts, line lists and paths are globals that the benchmarks read
 * without changing, so main must fill them before it runs any benchmark. The row and pair counts
 * are reported as counters, which shows how much each comparison produced beside its time.
 */
#include "qvx_merge/diff_rows.h"
#include "qvx_merge/line_alignment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

// Comparing a 50,000-line file with a copy where 1% of the lines changed: the view's whole-text
// comparison, its unbudgeted alignment, and "git diff --no-index" of the same two files.
namespace {

constexpr int line_count = 50000;

QStringList left_lines;
QStringList right_lines;
QString left_text;
QString right_text;
QString left_path;
QString right_path;

void make_texts()
{
    // The fixed seed gives the same texts in every run, so timings from separate runs compare the
    // same work.
    std::mt19937 random(50000);
    for (int i = 0; i < line_count; ++i)
        left_lines.append(
            QStringLiteral("    value_%1 = compute(%2, \"%3\");").arg(i).arg(random() % 997).arg(random()));
    right_lines = left_lines;
    // This makes 500 draws, and an index can be drawn twice, so at most 500 lines differ. Lines
    // are replaced in place, so both sides keep 50,000 lines.
    for (int changed = 0; changed < line_count / 100; ++changed) {
        const int index = int(random() % line_count);
        right_lines[index] = QStringLiteral("    changed_%1 = other(%2);").arg(index).arg(random());
    }
    left_text = left_lines.join(QLatin1Char('\n'));
    right_text = right_lines.join(QLatin1Char('\n'));
}

bool write_file(const QString& path, const QString& text)
{
    QFile file(path);
    // The joined text has no final newline, so one is added here to end the last line in the file.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8() + '\n') >= 0;
}

void view_raw_text_rows(benchmark::State& state)
{
    std::size_t rows = 0;
    for (auto _ : state)
        rows = qvx_merge::raw_text_diff_rows(left_text, true, right_text, true).size();
    state.counters["rows"] = double(rows);
}

void view_display_alignment(benchmark::State& state)
{
    std::size_t pairs = 0;
    for (auto _ : state)
        pairs = qvx_merge::align_display_line_sequences(left_lines, right_lines, 1000000).size();
    state.counters["pairs"] = double(pairs);
}

void unbounded_alignment(benchmark::State& state)
{
    std::size_t pairs = 0;
    for (auto _ : state)
        pairs = qvx_merge::align_line_sequences(left_lines, right_lines).size();
    state.counters["pairs"] = double(pairs);
}

void git_diff_no_index(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess process;
        // A context of 1,000,000 lines exceeds the 50,000 in the files, so git writes the
        // unchanged lines too, as the whole file in one hunk.
        process.start(QStringLiteral("git"), {QStringLiteral("diff"), QStringLiteral("--no-index"),
                                              QStringLiteral("--unified=1000000"), left_path, right_path});
        process.waitForFinished(60000);
        // With --no-index, git exits with 1 when the files differ and 0 when they are equal.
        if (process.exitCode() != 1)
            state.SkipWithError("git diff --no-index did not report a difference");
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}

// Wall-clock time is used for all four, because the CPU time of this process would leave out the
// work of the git child process.
BENCHMARK(view_raw_text_rows)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(view_display_alignment)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(unbounded_alignment)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(git_diff_no_index)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Removes the files when it goes out of scope, so it has to outlive the benchmark run.
    QTemporaryDir directory;
    left_path = QDir(directory.path()).filePath(QStringLiteral("left.txt"));
    right_path = QDir(directory.path()).filePath(QStringLiteral("right.txt"));
    make_texts();
    if (!write_file(left_path, left_text) || !write_file(right_path, right_text))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
