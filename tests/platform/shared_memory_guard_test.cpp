// Guards of shared mappings whose file is cut under them. Every case runs in a forked child: the SIGBUS
// handler is the process's, installed by its first guard over whatever handler was there before, and a
// case that goes wrong ends the child with the signal instead of the test program.

#include <qvx/platform/shared_memory_guard.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvx::platform::shared_memory_access_failed;
using qvx::platform::Shared_memory_guard;

const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// A shared mapping of a file of `pages` pages, each filled with its number plus one.
class Cut_file {
public:
    explicit Cut_file(std::size_t pages) : m_length(pages * page)
    {
        m_descriptor = memfd_create("guard_test", MFD_CLOEXEC);
        if (m_descriptor < 0 || ftruncate(m_descriptor, static_cast<off_t>(m_length)) != 0)
            throw std::runtime_error("no file");
        void* address = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, 0);
        if (address == MAP_FAILED)
            throw std::runtime_error("no mapping");
        m_bytes = static_cast<unsigned char*>(address);
        for (std::size_t index = 0; index < pages; ++index)
            std::memset(m_bytes + index * page, static_cast<int>(index + 1), page);
    }
    ~Cut_file()
    {
        munmap(m_bytes, m_length);
        close(m_descriptor);
    }

    void cut_to(std::size_t bytes) const
    {
        if (ftruncate(m_descriptor, static_cast<off_t>(bytes)) != 0)
            throw std::runtime_error("cannot cut");
    }
    void write_through_the_file(std::size_t offset, unsigned char value) const
    {
        if (pwrite(m_descriptor, &value, 1, static_cast<off_t>(offset)) != 1)
            throw std::runtime_error("cannot write");
    }
    unsigned char* bytes() const { return m_bytes; }
    std::size_t length() const { return m_length; }

private:
    int m_descriptor = -1;
    unsigned char* m_bytes = nullptr;
    std::size_t m_length = 0;
};

struct Child_end {
    int status = 0;
    std::string complaint;

    bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs `body` in a forked child: it returns what went wrong, empty when nothing did. The child exits 0
// after the body.
Child_end run_in_child(const std::function<std::string()>& body)
{
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        std::string complaint;
        try {
            complaint = body();
        } catch (const std::exception& error) {
            complaint = std::string("threw: ") + error.what();
        }
        if (!complaint.empty() && write(channel[1], complaint.data(), complaint.size()) < 0)
            _exit(3);
        _exit(0);
    }
    close(channel[1]);
    Child_end end;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            end.complaint.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(channel[0]);
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    return end;
}

// The file's bytes up to where it was cut, zeros after.
std::string expect_cut_copy(const unsigned char* copy, std::size_t length, std::size_t cut)
{
    for (std::size_t at = 0; at < length; ++at) {
        const unsigned char expected = at < cut ? static_cast<unsigned char>(at / page + 1) : 0;
        if (copy[at] != expected)
            return "byte " + std::to_string(at) + " holds " + std::to_string(copy[at]);
    }
    return {};
}

TEST(platform_shared_memory_guard, a_fault_inside_a_guarded_range_is_repaired_and_the_access_reported_failed)
{
    struct Case {
        const char* name;
        std::size_t cut_to;
        // Touches the mapping under the guard.
        std::function<std::string(const Cut_file&)> access;
    };
    const auto copy_all = [](std::size_t cut) {
        return [cut](const Cut_file& file) {
            std::vector<unsigned char> copy(file.length());
            {
                const Shared_memory_guard guard(file.bytes(), file.length());
                std::memcpy(copy.data(), file.bytes(), file.length());
                // The page holding the new end stays mapped: the kernel zeroes it past the end.
                if (guard.failed() != (cut <= 2 * page))
                    return std::string("failed() is wrong");
            }
            return expect_cut_copy(copy.data(), file.length(), cut);
        };
    };
    const Case cases[] = {
        {"a copy of a whole file", 4 * page, copy_all(4 * page)},
        {"a copy of a file cut to one page", page, copy_all(page)},
        {"a copy of a file cut to nothing", 0, copy_all(0)},
        {"a copy of a file cut inside its second page", page + 100, copy_all(page + 100)},
        {"a write past the cut", page,
         [](const Cut_file& file) {
             const Shared_memory_guard guard(file.bytes(), file.length());
             std::memset(file.bytes() + page, 0x55, 3 * page);
             return guard.failed() && file.bytes()[2 * page] == 0x55 ? std::string() : "the write was lost";
         }},
        {"an atomic update of a lock word past the cut", page,
         [](const Cut_file& file) {
             const Shared_memory_guard guard(file.bytes(), file.length());
             std::atomic_ref<std::uint64_t> word(*reinterpret_cast<std::uint64_t*>(file.bytes() + 3 * page));
             std::uint64_t expected = 0;
             const bool taken = word.compare_exchange_strong(expected, 7);
             return guard.failed() && taken ? std::string() : "a cut lock word did not read zero";
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Child_end end = run_in_child([&item] {
            const Cut_file file(4);
            file.cut_to(item.cut_to);
            std::string complaint = item.access(file);
            if (complaint.empty() && shared_memory_access_failed(file.bytes()))
                complaint = "a failure outlived its guard";
            return complaint;
        });
        EXPECT_TRUE(end.exited(0)) << "status " << end.status;
        EXPECT_EQ(end.complaint, "");
    }
}

TEST(platform_shared_memory_guard, a_repaired_page_no_longer_faults_nor_shows_the_file)
{
    const Child_end end = run_in_child([] {
        const Cut_file file(2);
        file.cut_to(0);
        {
            const Shared_memory_guard guard(file.bytes(), file.length());
            if (file.bytes()[page] != 0 || !guard.failed())
                return std::string("the cut was not reported");
        }
        // Grown again and written: the file has the bytes, the repaired page of this process does not.
        file.cut_to(file.length());
        file.write_through_the_file(page, 9);
        const Shared_memory_guard later(file.bytes(), file.length());
        const unsigned char seen = file.bytes()[page];
        if (later.failed())
            return std::string("a repaired page faulted again");
        return seen == 0 ? std::string() : "the repaired page shows the file";
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

void earlier_with_info(int, siginfo_t*, void*)
{
    _exit(42);
}

void earlier_plain(int)
{
    _exit(43);
}

TEST(platform_shared_memory_guard, a_bus_error_outside_every_guard_goes_to_the_earlier_handler)
{
    enum class Earlier { with_info, plain, none };
    struct Case {
        const char* name;
        Earlier earlier;
        // Raises a SIGBUS that no guard of the thread covers, with a guard of the process in place.
        std::function<void(const Cut_file&)> provoke;
    };
    const auto touch = [](const Cut_file& file) {
        static_cast<void>(*static_cast<volatile unsigned char*>(file.bytes() + page));
    };
    const Case cases[] = {
        {"a fault beside a guarded range, earlier handler with siginfo", Earlier::with_info,
         [touch](const Cut_file& file) {
             const Shared_memory_guard guard(file.bytes(), page);
             touch(file);
         }},
        {"a fault beside a guarded range, earlier plain handler", Earlier::plain,
         [touch](const Cut_file& file) {
             const Shared_memory_guard guard(file.bytes(), page);
             touch(file);
         }},
        {"a fault after the guard ended, default action", Earlier::none,
         [touch](const Cut_file& file) {
             {
                 const Shared_memory_guard guard(file.bytes(), file.length());
             }
             touch(file);
         }},
        {"a fault in a range that another thread guards", Earlier::with_info,
         [touch](const Cut_file& file) {
             std::atomic<bool> guarding{false};
             std::atomic<bool> done{false};
             std::thread other([&] {
                 const Shared_memory_guard guard(file.bytes(), file.length());
                 guarding = true;
                 while (!done)
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
             });
             while (!guarding)
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             touch(file);
             done = true;
             other.join();
         }},
        {"a bus error sent by a process into a guarded section", Earlier::with_info,
         [](const Cut_file& file) {
             const Shared_memory_guard guard(file.bytes(), file.length());
             kill(getpid(), SIGBUS);
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Child_end end = run_in_child([&item] {
            struct sigaction action = {};
            sigemptyset(&action.sa_mask);
            if (item.earlier == Earlier::with_info) {
                action.sa_sigaction = earlier_with_info;
                action.sa_flags = SA_SIGINFO;
            } else {
                action.sa_handler = item.earlier == Earlier::plain ? earlier_plain : SIG_DFL;
            }
            sigaction(SIGBUS, &action, nullptr);
            const Cut_file file(2);
            file.cut_to(0);
            item.provoke(file);
            return std::string("the bus error was taken for a guarded one");
        });
        EXPECT_EQ(end.complaint, "");
        if (item.earlier == Earlier::none)
            EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGBUS) << "status " << end.status;
        else
            EXPECT_TRUE(end.exited(item.earlier == Earlier::with_info ? 42 : 43)) << "status " << end.status;
    }
}

TEST(platform_shared_memory_guard, nested_guards_and_several_ranges_each_report_their_own_faults)
{
    const Child_end end = run_in_child([] {
        const Cut_file first(2);
        const Cut_file second(2);
        const Cut_file third(2);
        second.cut_to(0);
        first.cut_to(0);
        const Shared_memory_guard outer(first.bytes(), first.length());
        {
            const Shared_memory_guard inner(
                {{second.bytes(), second.length()}, {third.bytes(), third.length()}});
            static_cast<void>(*static_cast<volatile unsigned char*>(third.bytes() + page));
            if (inner.failed() || outer.failed() || shared_memory_access_failed(third.bytes()))
                return std::string("an intact range was reported failed");
            static_cast<void>(*static_cast<volatile unsigned char*>(second.bytes() + page));
            if (!inner.failed() || outer.failed() || !shared_memory_access_failed(second.bytes()) ||
                shared_memory_access_failed(third.bytes()) || shared_memory_access_failed(first.bytes()))
                return std::string("a fault of the inner guard's second range was reported wrong");
            // A range under two guards: both see its fault.
            const Shared_memory_guard again(first.bytes(), first.length());
            static_cast<void>(*static_cast<volatile unsigned char*>(first.bytes()));
            if (!again.failed() || !outer.failed())
                return std::string("a fault under two guards was not reported by both");
        }
        if (!outer.failed() || !shared_memory_access_failed(first.bytes() + page) ||
            shared_memory_access_failed(second.bytes()))
            return std::string("the outer guard lost its failure, or the inner one outlived its end");
        return std::string();
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

TEST(platform_shared_memory_guard, a_fault_on_one_thread_leaves_the_guards_of_others_untouched)
{
    const Child_end end = run_in_child([] {
        const Cut_file file(4);
        file.cut_to(0);
        const Shared_memory_guard mine(file.bytes(), file.length());
        bool other_failed = false;
        bool other_saw_any = false;
        std::thread other([&] {
            const Shared_memory_guard theirs(file.bytes(), file.length());
            static_cast<void>(*static_cast<volatile unsigned char*>(file.bytes() + 2 * page));
            other_failed = theirs.failed();
            other_saw_any = shared_memory_access_failed(file.bytes());
        });
        other.join();
        if (!other_failed || !other_saw_any)
            return std::string("the faulting thread's guard missed its fault");
        if (mine.failed() || shared_memory_access_failed(file.bytes()))
            return std::string("another thread's fault failed this thread's guard");
        return std::string();
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

// A writer may begin a frame on one thread and end it on another: the guard ended elsewhere leaves the
// thread that made it guarded, and never touches that thread's table, which may be gone.
TEST(platform_shared_memory_guard, a_guard_ended_on_another_thread_leaves_its_maker_guarded)
{
    const Child_end end = run_in_child([] {
        const Cut_file file(4);
        file.cut_to(0);
        auto guard = std::make_unique<Shared_memory_guard>(file.bytes(), file.length());
        bool failed_elsewhere = true;
        std::thread([&] {
            failed_elsewhere = guard->failed();
            guard.reset();
        }).join();
        if (failed_elsewhere)
            return std::string("another thread read the maker's faults as its own");
        static_cast<void>(*static_cast<volatile unsigned char*>(file.bytes() + page));
        if (!shared_memory_access_failed(file.bytes() + page))
            return std::string("the maker's fault went unreported");

        std::unique_ptr<Shared_memory_guard> of_a_thread_gone;
        std::thread([&] {
            of_a_thread_gone = std::make_unique<Shared_memory_guard>(file.bytes(), file.length());
        }).join();
        of_a_thread_gone.reset();
        return std::string();
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

TEST(platform_shared_memory_guard, more_ranges_than_a_thread_holds_are_refused_and_the_others_stay_guarded)
{
    const Child_end end = run_in_child([] {
        const Cut_file file(2);
        file.cut_to(0);
        std::vector<std::unique_ptr<Shared_memory_guard>> held;
        // Guards of one range share its room, in any number.
        for (int index = 0; index < 100; ++index)
            held.push_back(std::make_unique<Shared_memory_guard>(file.bytes(), file.length()));
        try {
            for (std::size_t offset = 1; offset < 40; ++offset)
                held.push_back(std::make_unique<Shared_memory_guard>(file.bytes() + offset, page));
            return std::string("a 33rd range was taken");
        } catch (const std::length_error&) {
        }
        if (held.size() != 131)
            return "refused after " + std::to_string(held.size() - 100) + " more ranges";
        held.pop_back();
        const Shared_memory_guard last(file.bytes() + 1000, page);
        static_cast<void>(*static_cast<volatile unsigned char*>(file.bytes() + 1500));
        return last.failed() && held.front()->failed() && held.back()->failed() ? std::string()
                                                                                : "a fault went unreported";
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

} // namespace
