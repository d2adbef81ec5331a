#pragma once

// A call of the remote UI bridge may wait for the thread of the object it is for, and the bridge's end waits
// for its calls: before the runtime ends the bridge, its owner thread drains the objects living there.

#include <functional>

class QObject;

namespace qvx::remote_runtime_owner_drains {

// `owner` is removed before it is destroyed; its drain runs on its thread.
void add(QObject* owner, std::function<void()> drain);
void remove(QObject* owner);
// Runs the drains of the owners living on the calling thread; a drain may destroy owners.
void run_on_current_thread();

}
