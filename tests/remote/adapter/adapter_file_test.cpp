// What a disconnect does to the framebuffer file a surface announced: after a host crash the adapter removes
// the host's own store file, and nothing that merely carries the path of something else.

#include "adapter_fixture.h"

#include "hosted_worker/framebuffer_store.h"
#include "hosted_worker/framebuffer_store_name.h"

#include "tests/corvix/support/temp_dir.h"
#include "tests/hosted_worker/support/log_capture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qvx::test {
namespace {

namespace fs = std::filesystem;
using Reason = QVX_Remote_surface_session::Disconnect_reason;
using hosted_worker_test::Log_capture;

class remote_adapter_file : public Adapter_runtime {};

// symlink_status() looks at the entry itself and does not follow links, so a symbolic link counts
// as present whatever has become of its target. The error code overload reports failures without
// throwing.
bool exists_as_entry(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Each case reports one entry as the surface's framebuffer file and then disconnects. The file may
// go only if the host crashed and the entry is a regular file whose name, store generation and
// producer all fit the announcement; every other case breaks exactly one of these conditions.
TEST_F(remote_adapter_file, a_crash_disconnect_removes_only_the_hosts_own_store_file)
{
    corvix::test::Temp_dir directory;
    // The stores are made in this process, so its own id is the producer that matches their names.
    const std::uint64_t pid = static_cast<std::uint64_t>(::getpid());
    const auto store_name = [](std::uint64_t generation) {
        return remote_ui_host_detail::make_remote_ui_surface_store_name(session, 1, generation);
    };
    const fs::path victim = directory.file("victim.txt");

    struct Case {
        const char* name;
        Reason reason;
        // Makes the reported entry and returns (path, store generation, producer pid).
        std::function<std::tuple<fs::path, std::uint64_t, std::uint64_t>()> make;
        // Whether the entry must be gone after the disconnect.
        bool removed;
    };
    // Keeps the store objects alive while a case is checked, so a missing file is the adapter's
    // doing.
    std::vector<std::unique_ptr<Framebuffer_store>> stores;
    const auto store = [&](std::uint64_t generation) {
        stores.push_back(std::make_unique<Framebuffer_store>(directory.path(), store_name(generation), 8, 8,
                                                             generation));
        return stores.back()->path();
    };
    const Case cases[] = {
        {"the host's store after a crash", Reason::host_ended,
         [&] { return std::make_tuple(store(11), std::uint64_t{11}, pid); }, true},
        {"the host's store on a close", Reason::closed,
         [&] { return std::make_tuple(store(12), std::uint64_t{12}, pid); }, false},
        {"a symbolic link with the store's name", Reason::host_ended,
         [&] {
             // Name, generation and producer all fit, so only the kind of entry can stop the
             // removal.
             const fs::path link = fs::path(directory.path()) / (store_name(13) + ".qrui");
             fs::create_symlink(victim, link);
             return std::make_tuple(link, std::uint64_t{13}, pid);
         },
         false},
        {"a file of another name", Reason::host_ended,
         [&] {
             const fs::path other = directory.file("notes.qrui");
             std::ofstream(other) << "x";
             return std::make_tuple(other, std::uint64_t{14}, pid);
         },
         false},
        {"a store named for another producer", Reason::host_ended,
         [&] { return std::make_tuple(store(15), std::uint64_t{15}, pid + 1); }, false},
        {"a store of another store generation", Reason::host_ended,
         [&] { return std::make_tuple(store(16), std::uint64_t{61}, pid); }, false},
        {"a directory with the store's name", Reason::host_ended,
         [&] {
             const fs::path folder = fs::path(directory.path()) / (store_name(17) + ".qrui");
             fs::create_directory(folder);
             return std::make_tuple(folder, std::uint64_t{17}, pid);
         },
         false},
    };
    std::uint64_t generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so the symbolic link has a real target whose survival can be
        // checked.
        std::ofstream(victim) << "keep me";
        const auto [path, store_generation, producer] = c.make();
        ASSERT_TRUE(exists_as_entry(path));
        // The disconnect ends the previous start generation, so each case arms the next one, from
        // 1 to 7.
        ASSERT_NO_FATAL_FAILURE(connect_adapter(++generation));
        ASSERT_NO_FATAL_FAILURE(announce_surface(generation, path.string(), store_generation, producer));
        Log_capture capture;
        adapter->disconnect(c.reason);
        EXPECT_EQ(exists_as_entry(path), !c.removed);
        EXPECT_TRUE(fs::exists(victim));
        // A removal refused after a crash must be logged exactly once with the path. The ordinary
        // close is left out, as no removal is expected there.
        if (c.reason == Reason::host_ended && !c.removed) {
            EXPECT_EQ(capture.count_containing(QStringLiteral("Remote surface adapter: failed to remove "
                                                              "framebuffer file ") +
                                               QString::fromStdString(path.string())),
                      1);
        }
        stores.clear();
    }
}

}
}
