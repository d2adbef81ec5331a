#pragma once

namespace qvx::platform {

// The desktop's program that shows a file in its folder, as a sentence names it: "Finder" on macOS.
const char* file_manager_name();

}
