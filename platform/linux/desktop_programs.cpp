#include "qvx/platform/desktop_programs.h"

namespace qvx::platform {

// Each desktop brings its own, reached through the desktop's URL handler, so none is named.
const char* file_manager_name()
{
    return "the file manager";
}

}
