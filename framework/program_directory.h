#pragma once

#include <QString>

namespace qvx {

// The directory of the running program, where its helper programs are shipped. Safe on any thread: Qt fills
// its own cache of the program's path on the first call without a lock, so the answer is taken from Qt once,
// on the main thread while the application object is made, and kept here; worker threads read only this copy.
// Empty when the program's path cannot be read.
QString program_directory();

}
