#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The file is opened unbuffered and flushed per entry, so this measures one write to the system per entry.
void logging_to_file(benchmark::State& state)
{
    static QTemporaryDir directory;
    QVX_logger* logger = QVX_logger::instance();
    if (state.thread_index() == 0) {
        logger->set_gui_replay_enabled(false);
        logger->set_stderr_logging_enabled(false);
        logger->set_log_file_policy(directory.path(), "bench");
        logger->set_file_logging_enabled(true);
    }
    long long sequence = 0;
    for (auto _ : state)
        qz_warning() << "Repository status refresh took " << ++sequence << " ms for /home/user/project";
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(logging_to_file)->Threads(1)->Threads(4)->UseRealTime();

}

BENCHMARK_MAIN();
