// The options every program of a sanitizer build starts with, so that a program a test starts (the viewer, the
// custody owner, a probe) runs as the test does; options in the environment are read after these.

#if defined(__SANITIZE_ADDRESS__) && defined(SORVANE_GL_DRIVER)
#include <dlfcn.h>

namespace {

// Mesa unloads its GL driver when the display is closed, before the leak check at exit, which then cannot name
// the driver's own allocations for the suppressions: a program with Qt's GUI keeps the driver mapped to the end.
__attribute__((constructor)) void keep_the_gl_driver_mapped()
{
    if (dlopen("libQt6Gui.so.6", RTLD_LAZY | RTLD_NOLOAD))
        dlopen(SORVANE_GL_DRIVER, RTLD_LAZY | RTLD_NODELETE);
}

}
#endif

extern "C" {

#if defined(__SANITIZE_ADDRESS__)
const char* __lsan_default_options()
{
    return "suppressions=" SORVANE_LEAK_SUPPRESSIONS;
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
