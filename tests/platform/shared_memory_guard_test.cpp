// Registered shared mappings whose file is cut under them, and the guards of their accesses. Every case runs
// in a forked child: the SIGBUS handler and the table of mappings are the process's, the handler installed by
// the first registration over whatever handler was there before, and a case that goes wrong ends the child
// with the signal instead of the test program.

#include <qvx/platform/shared_memory_guard.h>

#include "tests/support/forked_child.h"
#include "tests/support/process_signal.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using qvx::platform::shared_memory_access_failed;
using qvx::platform::Shared_mapping_refused;
using qvx::platform::Shared_mapping_registration;
using qvx::platform::Shared_memory_guard;

const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// A shared mapping of a file of `pages` pages, each filled with its number plus one, registered whole.
class Cut_file {
public:
    // Pages are filled before anything can be cut, and with values that are not zero, so a test
    // can tell the file's bytes from the zeros of a repaired page. The registration comes last,
    // when address and length are settled.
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
        registration = Shared_mapping_registration(m_bytes, m_length);
    }
    // The registration ends before the unmapping: the kernel may give the same addresses to
    // another mapping, which a leftover entry would then cover.
    ~Cut_file()
    {
        registration = {};
        munmap(m_bytes, m_length);
        close(m_descriptor);
    }

    // Also grows the file when the size is larger than the present one; the bytes gained read as
    // zero.
    void cut_to(std::size_t bytes) const
    {
        if (ftruncate(m_descriptor, static_cast<off_t>(bytes)) != 0)
            throw std::runtime_error("cannot cut");
    }
    // Goes through the descriptor and not the mapping, so it changes the file without touching a
    // page of the mapping.
    void write_through_the_file(std::size_t offset, unsigned char value) const
    {
        if (pwrite(m_descriptor, &value, 1, static_cast<off_t>(offset)) != 1)
            throw std::runtime_error("cannot write");
    }
    unsigned char* bytes() const { return m_bytes; }
    std::size_t length() const { return m_length; }
    Shared_memory_guard guard() const { return Shared_memory_guard(&registration); }

    // Public so that a case can end it early or replace it with one that covers less than the
    // mapping.
    Shared_mapping_registration registration;

private:
    int m_descriptor = -1;
    unsigned char* m_bytes = nullptr;
    std::size_t m_length = 0;
};

using sorvane::test::Child_end;
using sorvane::test::run_in_child;

// The file's bytes up to where it was cut, zeros after.
std::string expect_cut_copy(const unsigned char* copy, std::size_t length, std::size_t cut)
{
    for (std::size_t at = 0; at < length; ++at) {
        // With pages of 4096 bytes and a cut at 4196, bytes 0 to 4095 must be 1, bytes 4096 to
        // 4195 must be 2, and the rest 0.
        const unsigned char expected = at < cut ? static_cast<unsigned char>(at / page + 1) : 0;
        if (copy[at] != expected)
            return "byte " + std::to_string(at) + " holds " + std::to_string(copy[at]);
    }
    return {};
}

// The volatile read keeps the compiler from dropping a load whose value nobody uses.
void touch(const unsigned char* at)
{
    static_cast<void>(*static_cast<const volatile unsigned char*>(at));
}

TEST(platform_shared_memory_guard, a_fault_inside_a_registered_mapping_is_repaired_and_the_mapping_reported_cut)
{
    struct Case {
        const char* name;
        std::size_t cut_to;
        // Touches the mapping under the guard.
        std::function<std::string(const Cut_file&)> access;
    };
    // Builds the access for one cut: the outer call fixes the size, and the lambda it returns
    // copies all four pages under a guard and then compares the copy. For the sizes used here, 0,
    // one page and one page plus 100 must fail the guard, while four pages must not.
    const auto copy_all = [](std::size_t cut) {
        return [cut](const Cut_file& file) {
            std::vector<unsigned char> copy(file.length());
            {
                const Shared_memory_guard guard = file.guard();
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
             const Shared_memory_guard guard = file.guard();
             // Writes the second to fourth page, all past the cut. Reading 0x55 back from the
             // third shows that the write landed in memory that can be written, and was not merely
             // skipped.
             std::memset(file.bytes() + page, 0x55, 3 * page);
             return guard.failed() && file.bytes()[2 * page] == 0x55 ? std::string() : "the write was lost";
         }},
        {"an atomic update of a lock word past the cut", page,
         [](const Cut_file& file) {
             const Shared_memory_guard guard = file.guard();
             // The start of the fourth page is aligned for the word. The exchange from 0 to 7
             // succeeds only if the repaired page reads zero; the file's own bytes there were all
             // 4.
             std::atomic_ref<std::uint64_t> word(*reinterpret_cast<std::uint64_t*>(file.bytes() + 3 * page));
             std::uint64_t expected = 0;
             const bool taken = word.compare_exchange_strong(expected, 7);
             return guard.failed() && taken ? std::string() : "a cut lock word did not read zero";
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Child_end end = run_in_child([&item] {
            // Made inside the child, so that the handler and the table entry belong to the child
            // and end with it.
            const Cut_file file(4);
            file.cut_to(item.cut_to);
            std::string complaint = item.access(file);
            // The mark is the mapping's: the address tells it too, and no later access trusts the zero page.
            const bool cut = item.cut_to <= 2 * page;
            // The mark must be the same by all three ways to it: by address, by the registration,
            // and by a guard made only after the access.
            if (complaint.empty() && (shared_memory_access_failed(file.bytes() + page) != cut ||
                                      file.registration.cut() != cut || file.guard().failed() != cut))
                complaint = "the mapping's mark is wrong after the access";
            return complaint;
        });
        // Both checks are needed: a child killed by a signal may leave no complaint, and its
        // status then tells of it.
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
            const Shared_memory_guard guard = file.guard();
            // The read on the left comes first and raises the fault; only then does failed() have
            // something to report.
            if (file.bytes()[page] != 0 || !guard.failed())
                return std::string("the cut was not reported");
        }
        // Grown again and written: the file has the bytes, the repaired page of this process does not, and
        // the mapping stays cut.
        file.cut_to(file.length());
        // The file now holds 9 at that offset, so the zero read below can only come from the page
        // put in by the repair.
        file.write_through_the_file(page, 9);
        // A guard made after the file has its full length again must still fail, because the mark
        // belongs to the registration and not to the guard that met the fault.
        const Shared_memory_guard later = file.guard();
        const unsigned char seen = file.bytes()[page];
        if (!later.failed())
            return std::string("a mapping once cut was trusted again");
        return seen == 0 ? std::string() : "the repaired page shows the file";
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

// The exit codes tell the test which handler the signal reached: 42 for this one, 43 for the plain
// one, and 44 for a returning handler that is called a second time.
void earlier_with_info(int, siginfo_t*, void*)
{
    _exit(42);
}

void earlier_plain(int)
{
    _exit(43);
}

// An earlier handler that returns: it says so on standard error and keeps the mask it ran under. A second
// call of a resetting one is the loop its reset prevents.
const char earlier_ran_line[] = "the earlier handler ran\n";
sigset_t s_mask_seen_by_earlier;
// Lives in the child's memory, so the checks inside the child can use it; the parent counts the
// lines on standard error instead.
std::atomic<int> s_earlier_calls{0};

void returning_earlier(int)
{
    if (++s_earlier_calls > 1)
        _exit(44);
    // With a null set the call changes nothing and only stores the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &s_mask_seen_by_earlier);
    // Uses write, which may be called in a signal handler. The length leaves out the terminating
    // zero.
    static_cast<void>(!write(STDERR_FILENO, earlier_ran_line, sizeof earlier_ran_line - 1));
}

void returning_earlier_with_info(int number, siginfo_t*, void*)
{
    returning_earlier(number);
}

// The handler in place, called as the kernel would with the code and address.
void deliver(int code, unsigned char* at)
{
    // Asks for the handler now installed and calls it as an ordinary function. This allows codes
    // such as the machine checks that a test cannot easily raise, but the kernel takes no part:
    // the thread's mask stays as it was, and the context argument is null.
    struct sigaction current = {};
    sigaction(SIGBUS, nullptr, &current);
    siginfo_t info = {};
    info.si_signo = SIGBUS;
    info.si_code = code;
    info.si_addr = at;
    current.sa_sigaction(SIGBUS, &info, nullptr);
}

// What the earlier handler's mask held of SIGUSR1 and SIGBUS, against what the row wants.
std::string expect_mask_seen(bool bus_blocked)
{
    // Checked first, because the stored mask means something only after the handler has run, and a
    // second run would have overwritten it.
    if (s_earlier_calls != 1)
        return "the earlier handler ran " + std::to_string(s_earlier_calls.load()) + " times";
    // Every earlier action in the test has SIGUSR1 in its sa_mask and the cases do not block it
    // otherwise, so finding it blocked shows that the mask was applied.
    if (sigismember(&s_mask_seen_by_earlier, SIGUSR1) != 1)
        return std::string("the earlier handler's sa_mask was not blocked while it ran");
    if ((sigismember(&s_mask_seen_by_earlier, SIGBUS) == 1) != bus_blocked)
        return bus_blocked ? "SIGBUS was open inside a handler without SA_NODEFER"
                           : "SIGBUS was blocked inside a handler with SA_NODEFER";
    return {};
}

// Compares signal by signal, since sigset_t has no comparison of its own, and can so name the
// first one that differs.
std::string expect_mask_unchanged(const sigset_t& before)
{
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&before, number) != sigismember(&after, number))
            return "the thread's mask changed for signal " + std::to_string(number);
    }
    return {};
}

TEST(platform_shared_memory_guard, a_bus_error_outside_every_registered_mapping_goes_to_the_earlier_handler)
{
    enum class Earlier { with_info, plain, returning_with_info, returning_plain, none };
    // What ends the child: its exit code, or SIGBUS's default action.
    constexpr int ended_by_sigbus = -1;
    struct Case {
        const char* name;
        Earlier earlier;
        // Added to the earlier handler's sa_flags, beside the SA_SIGINFO that the kind of handler
        // calls for.
        unsigned flags;
        // Raises a SIGBUS that no repair may take, with a registered mapping in the process; returns what
        // went wrong when it comes back.
        std::function<std::string(Cut_file&)> provoke;
        // Either an exit code or ended_by_sigbus. A case that returns without complaint has 0
        // here.
        int end;
        // How often the line of a returning handler must appear on standard error; the handlers
        // that exit do not write it.
        int earlier_runs;
    };
    // Registers only the first page and reads the second. The file has been cut to nothing, so the
    // read faults one byte past the registered range. The complaint is reached only if the access
    // comes back.
    const auto fault_beside_a_mapping = [](Cut_file& file) {
        file.registration = Shared_mapping_registration(file.bytes(), page);
        touch(file.bytes() + page);
        return std::string("the bus error was taken for a repairable one");
    };
    const Case cases[] = {
        {"a fault beside a registered mapping, earlier handler with siginfo", Earlier::with_info, 0,
         fault_beside_a_mapping, 42, 0},
        {"a fault beside a registered mapping, earlier plain handler", Earlier::plain, 0,
         fault_beside_a_mapping, 43, 0},
        {"a fault after the registration ended, default action", Earlier::none, 0,
         [](Cut_file& file) {
             // The memory is still mapped but no longer registered, so the fault must meet the
             // default action that was in place before.
             file.registration = {};
             touch(file.bytes() + page);
             return std::string("the bus error was taken for a repairable one");
         },
         ended_by_sigbus, 0},
        {"a bus error sent by a process into a guarded access", Earlier::with_info, 0,
         [](Cut_file& file) {
             // The open guard shows that a signal sent by a process is not taken for a fault of
             // the access in progress. The earlier handler exits with 42, so the complaint is
             // built only if it was not reached.
             const Shared_memory_guard guard = file.guard();
             sorvane::test::signal_process(getpid(), SIGBUS);
             return std::string(guard.failed() ? "a sent bus error cut the mapping"
                                               : "a sent bus error did not reach the earlier handler");
         },
         42, 0},
        {"a machine check that must be acted on, inside a registered mapping", Earlier::with_info, 0,
         [](Cut_file& file) {
             // The address lies inside the registered mapping, so only the signal's code can tell
             // this from a fault of a cut file. Filling in zeros here would hide a hardware memory
             // error.
             deliver(BUS_MCEERR_AR, file.bytes() + page);
             return std::string("the machine check was repaired");
         },
         42, 0},
        {"a machine check found ahead, inside a registered mapping", Earlier::plain, 0,
         [](Cut_file& file) {
             deliver(BUS_MCEERR_AO, file.bytes() + page);
             return std::string("the machine check was repaired");
         },
         43, 0},
        // The kernel resets such a handler as it delivers the signal: the fault raised again by the same
        // instruction takes the default action instead of the handler for ever.
        {"a fault beside a registered mapping, earlier resetting handler with siginfo that returns",
         Earlier::returning_with_info, SA_RESETHAND, fault_beside_a_mapping, ended_by_sigbus, 1},
        {"a fault beside a registered mapping, earlier resetting plain handler that returns",
         Earlier::returning_plain, SA_RESETHAND, fault_beside_a_mapping, ended_by_sigbus, 1},
        {"a bus error sent by a process, the earlier handler runs under its sa_mask and SIGBUS",
         Earlier::returning_with_info, 0,
         [](Cut_file& file) {
             // The handler is called directly here, so the kernel has not blocked SIGBUS. If the
             // earlier handler sees it blocked, the guard's handler did that itself, and it must
             // also put the thread's mask back before it returns.
             sigset_t before;
             pthread_sigmask(SIG_SETMASK, nullptr, &before);
             deliver(SI_USER, file.bytes() + page);
             const std::string seen = expect_mask_seen(true);
             return seen.empty() ? expect_mask_unchanged(before) : seen;
         },
         0, 1},
        {"a bus error sent by a process to an earlier plain handler with SA_NODEFER",
         Earlier::returning_plain, SA_NODEFER,
         [](Cut_file&) {
             // Sent, so that the kernel blocks SIGBUS for the guard's handler as it does for every delivery.
             sorvane::test::signal_process(getpid(), SIGBUS);
             // Here the kernel did block SIGBUS for the guard's handler, so it must have been
             // opened again before the earlier handler ran.
             return expect_mask_seen(false);
         },
         0, 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const QTemporaryDir scratch;
        const std::string errors = scratch.filePath("errors").toStdString();
        // The second argument names the file that takes the child's standard error, which outlives
        // the child however it ends.
        const Child_end end = run_in_child(
            [&item] {
                struct sigaction action = {};
                sigemptyset(&action.sa_mask);
                // A marker that returning_earlier can look for in the mask it runs under.
                sigaddset(&action.sa_mask, SIGUSR1);
                action.sa_flags = static_cast<int>(item.flags);
                switch (item.earlier) {
                case Earlier::with_info:
                    action.sa_sigaction = earlier_with_info;
                    action.sa_flags |= SA_SIGINFO;
                    break;
                case Earlier::returning_with_info:
                    action.sa_sigaction = returning_earlier_with_info;
                    action.sa_flags |= SA_SIGINFO;
                    break;
                case Earlier::plain:
                    action.sa_handler = earlier_plain;
                    break;
                case Earlier::returning_plain:
                    action.sa_handler = returning_earlier;
                    break;
                case Earlier::none:
                    action.sa_handler = SIG_DFL;
                    break;
                }
                // Must come before the Cut_file, whose registration is the first in this child:
                // that is when the guard's handler goes in and this action becomes the earlier
                // one.
                sigaction(SIGBUS, &action, nullptr);
                Cut_file file(2);
                // Nothing is left of the file, so a touch of either page faults.
                file.cut_to(0);
                return item.provoke(file);
            },
            errors);
        EXPECT_EQ(end.complaint, "");
        // Death by SIGBUS and an exit code are read from the status in different ways, so the
        // marker value picks the check.
        if (item.end == ended_by_sigbus)
            EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGBUS) << "status " << end.status;
        else
            EXPECT_TRUE(end.exited(item.end)) << "status " << end.status;
        // Counted from the file because a child ended by SIGBUS cannot report its counter any
        // more.
        std::ifstream said(errors);
        const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        int runs = 0;
        for (std::size_t at = text.find(earlier_ran_line); at != std::string::npos;
             at = text.find(earlier_ran_line, at + 1))
            ++runs;
        EXPECT_EQ(runs, item.earlier_runs) << text;
    }
}

TEST(platform_shared_memory_guard, a_guard_of_several_mappings_fails_for_any_of_them_and_only_for_its_own)
{
    const Child_end end = run_in_child([] {
        const Cut_file first(2);
        const Cut_file second(2);
        const Cut_file third(2);
        // Both files are cut before any access. A cut alone leaves no mark: the guards stay good
        // until a page past the end is touched, which the next check relies on.
        second.cut_to(0);
        first.cut_to(0);
        const Shared_memory_guard of_first = first.guard();
        const Shared_memory_guard of_both(&second.registration, &third.registration);
        // The third mapping is whole, so this read does not fault and must leave every mark as it
        // was.
        touch(third.bytes() + page);
        if (of_both.failed() || of_first.failed() || shared_memory_access_failed(third.bytes()))
            return std::string("an intact mapping was reported cut");
        // Fails the guard of the second and third mapping together, while the intact third stays
        // unmarked by address.
        touch(second.bytes() + page);
        if (!of_both.failed() || of_first.failed() || !shared_memory_access_failed(second.bytes()) ||
            shared_memory_access_failed(third.bytes()) || shared_memory_access_failed(first.bytes()))
            return std::string("a fault of the second mapping was reported wrong");
        // The guard made before the fault and one made after it must both report it.
        touch(first.bytes());
        if (!of_first.failed() || !first.guard().failed())
            return std::string("a fault was not reported to every guard of its mapping");
        // The end of a range does not belong to it, and a guard given no registration has nothing
        // that can fail.
        if (shared_memory_access_failed(first.bytes() + first.length()) ||
            Shared_memory_guard(static_cast<const Shared_mapping_registration*>(nullptr)).failed())
            return std::string("an address outside every mapping, or no mapping, was reported cut");
        return std::string();
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

// The address of this thread's static TLS block, which glibc hands on with a cached stack.
thread_local int t_marker __attribute__((tls_model("initial-exec"))) = 0;

// Runs `body` on a new thread that got the TLS block of a thread that ended, trying a few times.
std::string on_a_thread_with_the_block_of(const int* block, const std::function<std::string()>& body)
{
    // Which stack a new thread gets is up to the C library, so one try may miss.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string complaint = "no thread got the ended thread's TLS block";
        // Each thread is joined before the next starts, so the block is free again for the next
        // one and the captured locals outlive their use.
        std::thread([&] {
            if (&t_marker == block)
                complaint = body();
        }).join();
        // A body that ran returns an empty text or its own complaint, and either ends the search.
        // It must not return this very text, which stands for not having run.
        if (complaint != "no thread got the ended thread's TLS block")
            return complaint;
    }
    return "no thread got the ended thread's TLS block";
}

TEST(platform_shared_memory_guard, a_cut_met_by_one_thread_fails_the_accesses_of_every_thread)
{
    struct Case {
        const char* name;
        std::function<std::string()> run;
    };
    const Case cases[] = {
        {"a thread inside its access reads a page that another thread repaired",
         [] {
             const Cut_file file(4);
             const Shared_memory_guard mine = file.guard();
             if (mine.failed())
                 return std::string("failed before any cut");
             file.cut_to(0);
             // The other thread takes the fault and has the page repaired. The read below then
             // meets no fault on this thread, so its guard can fail only through a mark shared by
             // all threads.
             std::thread([&] { touch(file.bytes() + 2 * page); }).join();
             const unsigned char seen = file.bytes()[2 * page];
             return seen == 0 && mine.failed() ? std::string() : "the zero page was trusted";
         }},
        {"a guard ended on a thread that got its ended maker's TLS block",
         [] {
             const Cut_file theirs(2);
             const Cut_file mine(2);
             std::unique_ptr<Shared_memory_guard> of_an_ended_thread;
             const int* block = nullptr;
             // The guard is kept on the heap so that it outlives the thread that made it; the
             // address of that thread's marker is noted to recognise its block later.
             std::thread([&] {
                 block = &t_marker;
                 of_an_ended_thread = std::make_unique<Shared_memory_guard>(theirs.guard());
             }).join();
             mine.cut_to(0);
             return on_a_thread_with_the_block_of(block, [&] {
                 const Shared_memory_guard own = mine.guard();
                 // The foreign guard ends while this thread's own is open and before the fault. If
                 // ending it disturbed what the thread keeps for its own guard, the touch below
                 // would go unreported or end the child.
                 of_an_ended_thread.reset();
                 touch(mine.bytes() + page);
                 return own.failed() ? std::string() : "the thread's own cut went unreported";
             });
         }},
        {"a new mapping at the address and length of a cut one that another thread unregistered",
         [] {
             // Held by pointer so that another thread can end the registration and unmap the
             // memory.
             auto first = std::make_unique<Cut_file>(2);
             unsigned char* const address = first->bytes();
             first->cut_to(0);
             std::thread([&] { touch(address + page); }).join();
             if (!first->guard().failed())
                 return std::string("the cut went unreported");
             std::thread([&] { first.reset(); }).join();
             const Cut_file second(2);
             // The case shows something only if the kernel gives out the same address again, so
             // another address counts as a failure and not as a pass.
             if (second.bytes() != address)
                 return std::string("the new mapping went elsewhere");
             // The new registration matches the old one in address and length, so a mark that
             // outlived its registration would show here.
             return second.guard().failed() ? "a whole file was taken for the cut one" : std::string();
         }},
        {"a fault of a thread that holds no guard, seen by the guard of another",
         [] {
             const Cut_file file(2);
             const Shared_memory_guard mine = file.guard();
             file.cut_to(0);
             // A write by a thread without a guard is repaired as well, and the mark reaches the
             // guard open on the other thread.
             std::thread([&] { file.bytes()[page] = 1; }).join();
             return mine.failed() ? std::string() : "the other thread's write went unreported";
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const Child_end end = run_in_child(item.run);
        EXPECT_TRUE(end.exited(0)) << "status " << end.status;
        EXPECT_EQ(end.complaint, "");
    }
}

TEST(platform_shared_memory_guard, a_full_table_refuses_the_mapping_when_it_is_registered)
{
    const Child_end end = run_in_child([] {
        const Cut_file file(2);
        std::vector<Shared_mapping_registration> held;
        // Room is set aside at once, so that the registrations are not moved as the vector grows.
        held.reserve(Shared_mapping_registration::capacity);
        // The file's own registration holds one slot already.
        try {
            // Every entry covers the same first page, so ranges may overlap and each still takes a
            // slot. The loop is meant to end by the exception.
            while (held.size() < Shared_mapping_registration::capacity)
                held.emplace_back(file.bytes(), page);
            return std::string("the table took more than its capacity");
        } catch (const Shared_mapping_refused& refused) {
            if (std::string(refused.what()).find("4096 shared mappings") == std::string::npos)
                return std::string("unclear refusal: ") + refused.what();
        }
        // A refused emplace_back adds no element, so the size counts the registrations that were
        // taken. With a capacity of 4096 and one slot held by the file, that is 4095.
        if (held.size() != Shared_mapping_registration::capacity - 1)
            return "refused after " + std::to_string(held.size()) + " registrations";
        // Ending one registration must free its slot, which the entry for the second page then
        // takes.
        held.pop_back();
        held.emplace_back(file.bytes() + page, page);
        // Every entry still repairs its faults.
        file.cut_to(0);
        // The second page is covered by the last entry and by the file's own registration, and
        // both must be marked. The first entry covers only the first page and must not be.
        touch(file.bytes() + page);
        return held.back().cut() && file.registration.cut() && !held.front().cut() ? std::string()
                                                                                    : "a fault went unreported";
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

TEST(platform_shared_memory_guard, a_handler_installed_over_the_guards_is_reported_once)
{
    const Child_end end = run_in_child([] {
        int channel[2];
        // Non-blocking, so that the read below returns at once when nothing was said instead of
        // hanging the child.
        if (pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::string("no pipe");
        const Cut_file file(1);
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = earlier_plain;
        // Replaces the guard's handler, which the registration of the file above has just put in
        // place. The file is never cut, so this handler is not meant to run.
        sigaction(SIGBUS, &action, nullptr);
        const int saved = dup(STDERR_FILENO);
        dup2(channel[1], STDERR_FILENO);
        {
            // The first of these registrations finds the other handler and reports it; the second
            // must stay silent.
            const Shared_mapping_registration again(file.bytes(), page);
            const Shared_mapping_registration once_more(file.bytes(), page);
        }
        // Standard error is put back before the result is judged, so that later messages do not
        // end up in the pipe.
        dup2(saved, STDERR_FILENO);
        char text[1024] = {};
        const ssize_t got = read(channel[0], text, sizeof text - 1);
        const std::string said = got > 0 ? std::string(text, static_cast<std::size_t>(got)) : "";
        const std::string line = "[platform] Another SIGBUS handler was installed over the one of shared mappings; "
                                 "a mapping cut by another process may now end this process.\n";
        // The whole text is compared, so a line said twice fails just as a missing one does.
        return said == line ? std::string() : "said: " + said;
    });
    EXPECT_TRUE(end.exited(0)) << "status " << end.status;
    EXPECT_EQ(end.complaint, "");
}

} // namespace
