#pragma once

// Where the ring tests put their rings, and what they must leave behind: a
// private directory on /dev/shm that holds only lifecycle anchors (0600) at
// the end, and no descriptor or mapping of the test process left open.

#include "temp_dir.h"

#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/ipc/ring_control.h>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corvix::test {

using namespace std::chrono_literals;

class Ring_place {
public:
    Ring_place();

    const std::string& path() const { return m_directory.path(); }
    std::string file(const std::string& name) const { return m_directory.file(name); }
    std::vector<std::string> files() const;
    ::testing::AssertionResult only_anchors_left() const;

private:
    Temp_dir m_directory;
};

struct Process_resources {
    int descriptors = 0;
    int mappings = 0;

    static Process_resources of_this_process();
};

// Mappings of this process whose file lies under the path.
int mappings_under(const std::string& path);

// Ring tests end with only anchors left in their place, and this process
// with the descriptors and, unless threads of its own came and went, the
// mappings it had at the start.
class Ring_test : public ::testing::Test {
protected:
    void TearDown() override;

    // Standard error of a child, kept apart from the rings.
    std::string log_file(const std::string& name) const { return m_logs.file(name); }

    Ring_place place;
    bool threads_used = false;

private:
    Temp_dir m_logs;
    const Process_resources m_baseline = Process_resources::of_this_process();
};

// A ring's control block mapped without attaching to the ring, to watch and arrange its words.
class Control_view {
public:
    explicit Control_view(const std::string& control_path);

    detail::Ring_control* operator->() const { return &control(); }
    detail::Ring_control& control() const { return *static_cast<detail::Ring_control*>(m_view.address()); }

private:
    ipc::file_mapping m_file;
    ipc::mapped_region m_view;
};

// Takes a slot as admission and a guard leave it, for a reader of `pid` that
// guards `octile` at `reading_sequence` without really reading; the slot.
int forge_reader(detail::Ring_control& control, std::uint32_t octile, std::uint64_t reading_sequence,
                 std::uint32_t extra_bits, pid_t pid);

// The slot held by a process, or -1.
int slot_of(const detail::Ring_control& control, pid_t pid);

// Polls every millisecond until the condition holds; false after the limit.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s);

} // namespace corvix::test
