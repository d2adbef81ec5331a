#pragma once

// The framebuffer files of ended worker hosts. A host that crashes or is terminated never removes its
// ".qrui" files (some 25 MB each at 1080p); once the runtime has reaped it, they go, and those of hosts that
// outlived their application go at the runtime's next start.

#include <corvix/detail/process/child_custody.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// Where a host spawned with these environment overrides keeps its framebuffer files: the store directory its
// environment gives, the overrides (the last of a name wins) taking the place of this process's variables.
std::string hosted_worker_host_store_directory(const std::vector<std::string>& environment_overrides);

// Removes the process's framebuffer files from an absolute directory: only regular files of this user named
// "ui_surface_<pid>_*.qrui". Links (never followed), other names and other owners' files stay. The number
// removed.
std::size_t remove_process_framebuffer_files(const std::string& directory, std::int64_t pid);

// Removes from an absolute directory, by the same rules, the framebuffer files of every producer that no
// longer runs. The number removed.
std::size_t remove_orphaned_framebuffer_files(const std::string& directory);

namespace remote_runtime {

// At the runtime's start: the files that hosts of an application which ended without cleaning up (killed,
// say) left in this process's store directory once their lifelines ended them.
void remove_orphaned_host_framebuffer_files();

// At the spawn: the custody's store directory, kept until the host is reaped or the custody is gone.
void remember_host_store_directory(const corvix::Managed_child_custody& custody,
                                   const std::vector<std::string>& environment_overrides);
// After a reap: the framebuffer files of every process the custody ran.
void remove_reaped_host_framebuffer_files(const corvix::Managed_child_custody& custody);

}

}
