// The options every program of a sanitizer build starts with, so that a program a test starts (the viewer, the
// custody owner, a probe) runs as the test does; options in the environment are read after these.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

#if defined(SORVANE_GL_DRIVER)
// Mesa unloads its GL driver when the display is closed, before the leak check at exit, which then cannot name
// the driver's own allocations for the suppressions: a program with Qt's GUI keeps the driver mapped to the end.
__attribute__((constructor)) void keep_the_gl_driver_mapped()
{
    if (dlopen("libQt6Gui.so.6", RTLD_LAZY | RTLD_NOLOAD))
        dlopen(SORVANE_GL_DRIVER, RTLD_LAZY | RTLD_NODELETE);
}
#endif

// Set once the program has shown a Qt Quick window: Qt Quick's own data then lies in unreachable cycles at exit
// (see quick_window_watch.cpp), so such a program is left out of the leak check.
std::atomic<bool> quick_window_shown{false};

// In place of LeakSanitizer's own check at exit, which nothing could leave out.
__attribute__((constructor)) void check_leaks_at_exit()
{
    if (dlopen("libQt6Quick.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
        if (void* watch = dlopen(SORVANE_QUICK_WINDOW_WATCH, RTLD_NOW | RTLD_LOCAL)) {
            using Watch = void (*)(std::atomic<bool>*);
            if (const auto start = reinterpret_cast<Watch>(dlsym(watch, "sorvane_watch_quick_windows")))
                start(&quick_window_shown);
        }
    }
    std::atexit([] {
        if (!quick_window_shown.load())
            __lsan_do_leak_check();
    });
}

}
#endif

extern "C" {

#if defined(__SANITIZE_ADDRESS__)
const char* __lsan_default_options()
{
    return "suppressions=" SORVANE_LEAK_SUPPRESSIONS ":leak_check_at_exit=0";
}
#endif

#if defined(__SANITIZE_THREAD__)
// Qt starts children with CLONE_VM|CLONE_VFORK and runs the custody's child step in them; the race detector
// would end the parent at its next new thread after that, which every later git run needs.
const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
#endif

#if defined(SORVANE_SANITIZE_UNDEFINED)
const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
#endif
}
