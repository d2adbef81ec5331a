#include "app/pool_threads.h"

#include <QThreadPool>

#include <algorithm>

namespace sorvane {

namespace {

// The branch table, a prune, remote containment, the start-up reads and the first list read ahead may each
// wait on git or a remote for seconds, while the commit list, details and diffs answer a click. Qt's default
// of one thread a core lets the slow ones hold the click on a small machine.
constexpr int k_waiting_task_threads = 8;

}

void reserve_pool_threads_for_waiting_tasks()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(pool->maxThreadCount(), k_waiting_task_threads));
}

}
