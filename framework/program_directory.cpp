#include "framework/program_directory.h"

#include <qvx/platform/process_info.h>

#include <QCoreApplication>
#include <QFile>

#include <mutex>

namespace {

struct Program_directory {
    std::mutex mutex;
    QString path;
};

Program_directory& program_directory_state()
{
    static Program_directory state;
    return state;
}

// Runs in the application object's constructor, on the main thread, before any thread of ours exists: this
// first call fills Qt's cache, so later calls of Qt's path functions (Qt's own included) only read it.
void remember_program_directory()
{
    const QString path = QCoreApplication::applicationDirPath();
    Program_directory& state = program_directory_state();
    const std::lock_guard lock(state.mutex);
    state.path = path;
}

}

Q_COREAPP_STARTUP_FUNCTION(remember_program_directory)

namespace qvx {

QString program_directory()
{
    Program_directory& state = program_directory_state();
    const std::lock_guard lock(state.mutex);
    // Before any application object exists the kernel's link to the program is the answer Qt would give.
    if (state.path.isEmpty())
        state.path = QFile::decodeName(platform::own_program_directory().c_str());
    return state.path;
}

}
