#pragma once

namespace sorvane {

// Gives Qt's global pool a thread for each kind of task the viewer may have waiting on a child process at
// once, whatever the number of cores; it never lowers the pool's size.
void reserve_pool_threads_for_waiting_tasks();

}
