#pragma once

// Moves an object that lives on another running thread back to the calling thread, waiting until it is here.
// The wait is a std::promise, so that ThreadSanitizer sees the hand-back (it cannot see Qt's own waits).

class QObject;

namespace hosted_worker_test {

void take_back(QObject* object);

}
