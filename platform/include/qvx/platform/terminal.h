#pragma once

namespace qvx::platform {

// A new pseudo-terminal; the descriptors are not yet close-on-exec.
bool open_pseudo_terminal(int* master, int* terminal, int* error);

// Makes `group` the terminal's foreground group and sends it `signal`. A
// group of 1 or below names none: refused with ESRCH, nothing done.
bool signal_terminal_group(int terminal, int group, int signal, int* error);

// Hangs the terminal up for every process that still holds it, so no
// later opener can inherit it. Needs administrator rights.
bool retire_terminal(int terminal, int* error);

} // namespace qvx::platform
