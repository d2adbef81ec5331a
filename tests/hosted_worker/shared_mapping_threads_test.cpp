// Shared mappings cut by another process while several threads use them: the framebuffer store's frames and a
// ring's writer, begun, written and ended on different threads. Every case runs in a forked child, so that a
// cut that ends the process ends the child with the signal instead of the test program.

#include "framebuffer_fixture.h"

#include "tests/corvix/support/ring_place.h"

#include <corvix/detail/ipc/ring_writer.h>

#include "tests/support/forked_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::Framebuffer_store;

// Frames are 64 by 64 pixels of four bytes, so one frame is 16384 bytes.
constexpr int side = 64;

using sorvane::test::Child_end;
using sorvane::test::run_in_child;

// Shortens the file to nothing while it stays mapped. The mapping keeps its address, but a touch
// of a page past the file's new end raises SIGBUS, which ends the process unless something handles
// it.
void cut(const std::filesystem::path& path)
{
    std::filesystem::resize_file(path, 0);
}

// Writes the whole frame, 64 * 64 = 4096 words, and so touches every page of its pixels. The
// pointer has to be aligned for 32-bit words and have room for all of them.
void fill(unsigned char* pixels, std::uint32_t value)
{
    auto* words = reinterpret_cast<std::uint32_t*>(pixels);
    std::fill(words, words + side * side, value);
}

// The address of this thread's static TLS block, which glibc hands on with a cached stack.
thread_local int t_marker __attribute__((tls_model("initial-exec"))) = 0;

// Runs `body` on a new thread that got the TLS block at `block`, of a thread that ended.
std::string on_a_thread_with_the_block(const int* block, const std::function<std::string()>& body)
{
    // This text also marks that the body has not run yet, so a body must not return it as its own
    // complaint.
    const std::string none = "no thread got the ended thread's TLS block";
    // Each thread is joined before the next one begins, so a block that was not the wanted one is
    // given back before the next try.
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string complaint = none;
        std::thread([&] {
            if (&t_marker == block)
                complaint = body();
        }).join();
        // An empty complaint is the body's success and ends the search too, so the body runs once
        // at most.
        if (complaint != none)
            return complaint;
    }
    return none;
}

// A case makes its files in the directory it is given and returns an empty string when it went
// well, or a complaint for the test to print.
struct Case {
    const char* name;
    std::function<std::string(const std::filesystem::path& directory)> run;
};

TEST(hosted_worker_shared_mappings, a_cut_met_on_any_thread_is_the_mapping_s_failure_for_every_thread)
{
    const Case cases[] = {
        {"a frame begun on an ended thread and published on one that got its TLS block, beside a frame of its own",
         [](const std::filesystem::path& directory) {
             Framebuffer_store first(directory, "first", side, side, 1);
             // Two files in one directory: the cut of the second must leave the first one's frame
             // good.
             Framebuffer_store second(directory, "second", side, side, 1);
             const int* block = nullptr;
             std::thread([&] {
                 // Only the address is kept after the thread ends. It is compared later and never
                 // read through.
                 block = &t_marker;
                 if (unsigned char* pixels = first.begin_frame(side, side))
                     fill(pixels, 1);
             }).join();
             return on_a_thread_with_the_block(block, [&] {
                 unsigned char* pixels = second.begin_frame(side, side);
                 if (!pixels)
                     return std::string("the second frame was refused");
                 // The first frame ends here while the second is still open on the same thread,
                 // and before the cut, so it must count.
                 first.publish_frame(0, nullptr, 0);
                 // The cut falls between begin and fill, so the pixel writes below meet pages with
                 // no file behind them.
                 cut(second.path());
                 fill(pixels, 2);
                 second.publish_frame(0, nullptr, 0);
                 // One frame went out whole, so the first sequence is 1. The second store counts
                 // nothing and has given its mapping up.
                 return first.sequence() == 1 && second.sequence() == 0 && !second.is_mapped()
                            ? std::string()
                            : "the frames were published wrong";
             });
         }},
        {"a whole file mapped where a cut one was, whose frame another thread ended",
         [](const std::filesystem::path& directory) {
             // The thread's stack is made and cached first: nothing else takes the first file's place.
             std::thread([] {}).join();
             // Held by pointer, so that the store can be destroyed in the middle of the case and
             // its address range becomes free.
             auto first = std::make_unique<Framebuffer_store>(directory, "first", side, side, 1);
             const unsigned char* const address = first->file_bytes();
             unsigned char* pixels = first->begin_frame(side, side);
             if (!pixels)
                 return std::string("the first frame was refused");
             cut(first->path());
             fill(pixels, 1);
             // The frame ends on a thread that did not begin it, after the beginner's writes have
             // met the cut.
             std::thread([&] { first->publish_frame(0, nullptr, 0); }).join();
             first.reset();
             Framebuffer_store second(directory, "second", side, side, 1);
             if (!second.is_mapped())
                 return std::string("the whole file was given up");
             // At another address the case would show nothing about a failure remembered by
             // address, so it fails instead of passing.
             if (second.file_bytes() != address)
                 return std::string("the new file was mapped elsewhere");
             pixels = second.begin_frame(side, side);
             if (!pixels)
                 return std::string("the whole file's frame was refused");
             fill(pixels, 2);
             second.publish_frame(0, nullptr, 0);
             // A sequence of 1 shows that the failure of the first file was not carried over to
             // the whole file in its place.
             return second.sequence() == 1 ? std::string() : "the whole file's frame was not published";
         }},
        {"a frame published on another thread onto a page its beginner's pixel writes repaired",
         [](const std::filesystem::path& directory) {
             Framebuffer_store store(directory, "store", side, side, 1);
             unsigned char* pixels = store.begin_frame(side, side);
             if (!pixels)
                 return std::string("the frame was refused");
             cut(store.path());
             fill(pixels, 1);
             // The pixel writes over the cut were all made on the beginner's thread, so the
             // publishing thread has to learn of the failure from what that thread met.
             std::thread([&] { store.publish_frame(0, nullptr, 0); }).join();
             return store.sequence() == 0 && !store.is_mapped() ? std::string()
                                                                : "a frame written to zero pages was published";
         }},
        {"a ring written on a thread that began 31 frames which other threads published",
         [](const std::filesystem::path& directory) {
             const corvix::test::Ring_place place;
             corvix::Ring_W<char> writer(place.path(), "ring", 1 << 16, corvix::ring_directory_policy::private_directory);
             std::vector<std::unique_ptr<Framebuffer_store>> stores;
             // Each round leaves this thread with a begin whose publish ran elsewhere, 31 in all,
             // before the same thread writes to the ring.
             for (int index = 0; index < 31; ++index) {
                 stores.push_back(std::make_unique<Framebuffer_store>(directory, "s" + std::to_string(index), side,
                                                                      side, 1));
                 if (!stores.back()->begin_frame(side, side))
                     return std::string("a frame was refused");
                 std::thread([&] { stores.back()->publish_frame(0, nullptr, 0); }).join();
             }
             try {
                 // The ring write uses a mapping unrelated to the stores, so the frames begun here
                 // must not get in its way.
                 std::fill_n(writer.prepare_write(64, 1), 64, 'x');
                 writer.done_writing();
             } catch (const std::exception& error) {
                 return std::string("the write threw: ") + error.what();
             }
             // The writer is free for the next thread.
             std::uint64_t head = 0;
             std::thread([&] {
                 writer.prepare_write(64, 1);
                 head = writer.done_writing();
             }).join();
             // The two writes of 64 bytes each, from two threads, put the head at 64 + 64 = 128.
             return head == 128 ? std::string() : "the second write went wrong";
         }},
        {"pixels written on a thread other than the frame's beginner, over a cut",
         [](const std::filesystem::path& directory) {
             Framebuffer_store store(directory, "store", side, side, 1);
             unsigned char* pixels = store.begin_frame(side, side);
             if (!pixels)
                 return std::string("the frame was refused");
             cut(store.path());
             // Here the writing thread began no frame at all, and the beginner publishes after it.
             // The cut met on the other thread must still stop the frame.
             std::thread([&] { fill(pixels, 3); }).join();
             store.publish_frame(0, nullptr, 0);
             return store.sequence() == 0 && !store.is_mapped() ? std::string() : "the frame was published";
         }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Every case gets a directory of its own, so the file names that cases share, such as
        // "first", do not meet.
        QTemporaryDir directory;
        const std::filesystem::path errors = directory_of(directory) / "stderr.txt";
        const Child_end end = run_in_child([&] { return item.run(directory_of(directory)); }, errors);
        // A child ended by a signal, as by an unhandled SIGBUS, fails here with the signal's name.
        // The complaint is checked apart, since a child can exit with 0 and still have one.
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
            << (WIFSIGNALED(end.status) ? strsignal(WTERMSIG(end.status)) : "exited abnormally");
        EXPECT_EQ(end.complaint, "");
    }
}

}
}
