/*
 * Times two lexers on documents of about 10 MB held in an editor item. main() first builds both
 * texts into globals, one from a log file the logger really writes and one from a repeated C++
 * snippet, and only then runs the registered benchmarks. Each of those passes its text and a file
 * name to one of two shared bodies, which create a fresh item, so no benchmark sees the edits of
 * another.
 */
#include "logging/qvx_logger.h"
#include "quillpane/quillpane_item.h"
#include "text/document_syntax.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The log lexer on 10 MB of the logger's own output against Lexilla's cpp lexer on 10 MB of C++: styling
// the whole document, and restyling after one typed character in its middle.
namespace {

constexpr qsizetype ten_megabytes = 10 * 1024 * 1024;
// How many lines below the edited one the restyling reaches.
constexpr sptr_t screen_lines = 60;

// Benchmark functions receive only their state, so the texts reach them through these; main()
// fills both before any benchmark runs.
QByteArray log_text;
QByteArray cpp_text;

// Writes 6000 entries in 2000 rounds of three levels, one entry spanning three lines, and returns
// the file's bytes. The path is asked for while file logging is still on, and the file is read
// after it is turned off.
QByteArray logger_output(const QString& directory)
{
    QVX_logger* logger = QVX_logger::instance();
    logger->set_log_file_policy(directory, QStringLiteral("bench"));
    logger->set_file_logging_enabled(true);
    for (int i = 0; i < 2000; ++i) {
        logger->log(Log_entry::info, "request " + std::to_string(i) + " finished in 12 ms", 0);
        logger->log(Log_entry::warning, "slow answer\nwaited 250 ms\nfor the reader", 0);
        logger->log(Log_entry::error, "git failed: fatal: not a git repository", 0);
    }
    const QString path = logger->get_log_file_path();
    logger->set_file_logging_enabled(false);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray repeated_to_ten_megabytes(const QByteArray& piece)
{
    QByteArray text;
    // Whole pieces are appended until the limit is met, so the text overshoots by less than one
    // piece; a 4 MB piece gives 12 MB. Reserving that extra room avoids reallocation.
    text.reserve(ten_megabytes + piece.size());
    while (text.size() < ten_megabytes)
        text += piece;
    return text;
}

std::unique_ptr<Quillpane_item> styled_pane(const QByteArray& text, const QString& file_name)
{
    auto item = std::make_unique<Quillpane_item>();
    item->set_text(QString::fromUtf8(text));
    qvx::text::configure_document_syntax(*item, file_name, false);
    return item;
}

void style_whole_document(benchmark::State& state, const QByteArray& text, const QString& file_name)
{
    const std::unique_ptr<Quillpane_item> item = styled_pane(text, file_name);
    for (auto _ : state) {
        // Clearing makes every pass start from an unstyled document; the end position -1 then
        // means the end of the text.
        item->send(SCI_CLEARDOCUMENTSTYLE);
        item->send(SCI_COLOURISE, 0, -1);
    }
    // Bytes over all iterations let the library report throughput, which makes the two lexers
    // comparable although their texts differ slightly in length.
    state.SetBytesProcessed(state.iterations() * text.size());
}

void type_one_character(benchmark::State& state, const QByteArray& text, const QString& file_name)
{
    const std::unique_ptr<Quillpane_item> item = styled_pane(text, file_name);
    // Both positions are computed once and stay valid: the typed character goes in at the start of
    // this line and holds no line break, so neither the line's number nor its start moves as the
    // document grows.
    const sptr_t middle_line = item->send(SCI_GETLINECOUNT) / 2;
    const sptr_t middle = item->send(SCI_POSITIONFROMLINE, uptr_t(middle_line));
    for (auto _ : state) {
        // The insertion itself is the editor's cost, the same for every lexer.
        state.PauseTiming();
        item->sends(SCI_INSERTTEXT, uptr_t(middle), "x");
        state.ResumeTiming();
        // As a repaint does: from the line where styling stopped to the end of a screen below the caret.
        const sptr_t styled_line = item->send(SCI_LINEFROMPOSITION, uptr_t(item->send(SCI_GETENDSTYLED)));
        // An insertion pulls the end of styling back to the edited place at the latest, so the
        // work starts at that line's beginning and stops 60 lines below the middle, not at the
        // document's end.
        item->send(SCI_COLOURISE, uptr_t(item->send(SCI_POSITIONFROMLINE, uptr_t(styled_line))),
                   item->send(SCI_POSITIONFROMLINE, uptr_t(middle_line + screen_lines)));
    }
}

void log_lexer_whole_document(benchmark::State& state)
{
    style_whole_document(state, log_text, QStringLiteral("bench.qvx_log"));
}

void cpp_lexer_whole_document(benchmark::State& state)
{
    style_whole_document(state, cpp_text, QStringLiteral("bench.cpp"));
}

void log_lexer_typed_character(benchmark::State& state)
{
    type_one_character(state, log_text, QStringLiteral("bench.qvx_log"));
}

void cpp_lexer_typed_character(benchmark::State& state)
{
    type_one_character(state, cpp_text, QStringLiteral("bench.cpp"));
}

// Whole passes are slow, so they get three seconds of wall-clock time to collect enough of them;
// the single keystrokes below are counted in microseconds of CPU time.
BENCHMARK(log_lexer_whole_document)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(cpp_lexer_whole_document)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(log_lexer_typed_character)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(cpp_lexer_typed_character)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}

int main(int argc, char** argv)
{
    // A platform chosen by the caller wins; the variable has to be set before the application
    // object reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir directory;
    log_text = repeated_to_ten_megabytes(logger_output(directory.path()));
    // The snippet mixes comments, keywords, numbers and a string, so the lexer keeps changing
    // state.
    cpp_text = repeated_to_ten_megabytes("// Sums the values that pass the filter.\n"
                                         "template <class T> int total(const std::vector<T>& values) {\n"
                                         "    int sum = 0; /* running */\n"
                                         "    for (const T& v : values) if (v > 0) sum += int(v);\n"
                                         "    return sum + 0x10 + \"text\"[0];\n}\n");
    if (log_text.isEmpty())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
