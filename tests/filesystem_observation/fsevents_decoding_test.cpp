/*
 * Feeds made-up FSEvents callbacks to decode_macos_notifications() and checks the batch that comes
 * out, with no file system involved. decode() turns a list of Raw_event into the parallel arrays
 * of a real callback and passes on the registered directory, its canonical path and the last id
 * already seen. The decoder keeps events for the directory and its direct children. Flags that
 * leave the picture incomplete add a rescan, either limited to entries or full, with a reason and
 * a detail text. A batch with an empty root means that nothing concerned the directory.
 */
#include "filesystem_observation/fsevents_decoding.h"

#include <qvx/platform/fsevents.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qvx::filesystem_observation;
using namespace qvx::filesystem_observation::detail;
namespace flag = qvx::platform::fsevents::event_flag;

namespace {

// One event as the test writes it: path, flag bits and event id, which end up in three separate
// arrays at the same index.
struct Raw_event {
    std::string path;
    unsigned flags;
    unsigned long long id;
};

// One synthetic callback, as the event stream hands it over.
Decoded_notifications decode(const std::vector<Raw_event>& events, unsigned long long since = 0,
                             const QString& directory = "/w/dir", const QString& canonical = "/w/dir")
{
    // Holds pointers into the strings of events, which outlive the call. Copying the events in the
    // loop would leave these pointers dangling.
    std::vector<const char*> paths;
    std::vector<unsigned> flags;
    std::vector<unsigned long long> ids;
    for (const auto& event : events) {
        paths.push_back(event.path.c_str());
        flags.push_back(event.flags);
        ids.push_back(event.id);
    }
    return decode_macos_notifications(directory, canonical, events.size(), paths.data(), flags.data(),
                                      ids.data(), since);
}

// The plainest event that makes an entry, used wherever the flags are not the point of the test.
constexpr unsigned created_file = flag::item_created | flag::item_is_file;

}

// Several flags can be set at once, so the table also fixes which one wins: directory over file
// for the type, and rename over create and remove for the kind. Without a type flag the type is
// unknown rather than guessed.
TEST(Fsevents_decoding, entry_events_take_kind_and_type_from_the_flags)
{
    struct Case {
        const char* name;
        unsigned flags;
        int kind;
        int item_type;
    };
    const Case cases[] = {
        {"created file", created_file, Event::created, Event::file},
        {"removed directory", flag::item_removed | flag::item_is_dir, Event::removed, Event::directory},
        {"modified", flag::item_modified | flag::item_is_file, Event::changed, Event::file},
        {"metadata without type", flag::item_inode_meta_mod, Event::changed, Event::unknown},
        {"symlink is a file", flag::item_created | flag::item_is_symlink, Event::created, Event::file},
        {"directory wins", flag::item_created | flag::item_is_file | flag::item_is_dir, Event::created,
         Event::directory},
        {"rename wins over create and remove", flag::item_renamed | flag::item_created | flag::item_removed,
         Event::moved, Event::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode({{"/w/dir/entry", c.flags, 5}});
        ASSERT_EQ(decoded.batch.events.size(), 1);
        EXPECT_EQ(decoded.batch.events[0].path, "/w/dir/entry");
        EXPECT_EQ(decoded.batch.events[0].kind, c.kind);
        EXPECT_EQ(decoded.batch.events[0].item_type, c.item_type);
        EXPECT_EQ(decoded.batch.root, "/w/dir");
        EXPECT_FALSE(decoded.detail_lost);
    }
}

// Events arrive under the canonical path, but callers know the directory by the spelling they
// registered. "/real/dir/file" loses the prefix "/real/dir" and gets "/link/dir" in its place,
// giving "/link/dir/file".
TEST(Fsevents_decoding, entries_are_reported_under_the_registered_spelling)
{
    const auto decoded =
        decode({{"/real/dir/file", created_file, 1}, {"/real/dir", flag::item_inode_meta_mod, 2}}, 0,
               "/link/dir", "/real/dir");
    ASSERT_EQ(decoded.batch.events.size(), 2);
    EXPECT_EQ(decoded.batch.events[0].path, "/link/dir/file");
    EXPECT_EQ(decoded.batch.events[1].path, "/link/dir") << "the directory itself";
    EXPECT_FALSE(decoded.batch.rescan);

    // Names are bytes here: an NFD spelling stays as it is.
    const std::string nfd = "/w/dir/cafe\xCC\x81";
    const auto unicode = decode({{nfd, created_file, 1}});
    ASSERT_EQ(unicode.batch.events.size(), 1);
    EXPECT_EQ(unicode.batch.events[0].path, QString::fromUtf8(nfd.c_str()));
}

// A grandchild, an entry of a sibling, and a directory that merely shares the leading text
// "/w/dir" are all left out. The last event only marks the end of the replayed history.
TEST(Fsevents_decoding, events_elsewhere_or_deeper_give_an_empty_batch)
{
    const auto decoded = decode({{"/w/dir/a/b", created_file, 1},
                                 {"/w/other/x", created_file, 2},
                                 {"/w/dirx/y", created_file, 3},
                                 {"/w/dir/a", flag::history_done, 4}});
    EXPECT_TRUE(decoded.batch.root.isEmpty());
    EXPECT_TRUE(decoded.batch.events.isEmpty());
    EXPECT_FALSE(decoded.detail_lost);
}

// The marker wins even when create and file flags are set beside it, and also when its path is the
// directory itself.
TEST(Fsevents_decoding, history_done_never_makes_an_entry)
{
    const auto decoded =
        decode({{"/w/dir/a", flag::history_done | created_file, 4}, {"/w/dir", flag::history_done, 5}});
    EXPECT_TRUE(decoded.batch.root.isEmpty());
    EXPECT_FALSE(decoded.detail_lost);
}

// Each case has a single event, so reason and detail can be traced to one flag. Lost events matter
// whatever their path, hence "/" and "/elsewhere". Changes to the directory or to a parent put the
// registration itself in doubt.
TEST(Fsevents_decoding, flags_demand_rescans_with_their_reasons)
{
    struct Case {
        const char* name;
        std::string path;
        unsigned flags;
        Native_reason reason;
        const char* detail;
        // Number of events expected besides the rescan: 1 where the path is a direct child, which
        // is still reported, and 0 where there is no entry to name.
        int entries;
    };
    const Case cases[] = {
        {"user dropped", "/", flag::user_dropped, Native_reason::events_lost, "FSEvents lost event detail",
         0},
        {"kernel dropped", "/elsewhere", flag::kernel_dropped, Native_reason::events_lost,
         "FSEvents lost event detail", 0},
        {"ids wrapped", "/w", flag::event_ids_wrapped, Native_reason::events_lost,
         "FSEvents lost event detail", 0},
        {"root changed", "/w/dir", flag::root_changed, Native_reason::registration_changed,
         "FSEvents directory registration changed", 0},
        {"unmount", "/w/dir", flag::unmount, Native_reason::registration_changed,
         "FSEvents directory registration changed", 0},
        {"scan above", "/w", flag::must_scan_sub_dirs, Native_reason::reconcile,
         "FSEvents requires directory reconciliation", 0},
        {"scan on a child", "/w/dir/sub", flag::must_scan_sub_dirs | flag::item_is_dir,
         Native_reason::reconcile, "FSEvents requires directory reconciliation", 1},
        {"mount on a child", "/w/dir/sub", flag::mount, Native_reason::reconcile,
         "FSEvents requires directory reconciliation", 1},
        {"parent renamed", "/w", flag::item_renamed | flag::item_is_dir, Native_reason::registration_changed,
         "FSEvents directory path changed", 0},
        {"directory removed", "/w/dir", flag::item_removed | flag::item_is_dir,
         Native_reason::registration_changed, "FSEvents directory path changed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decode({{c.path, c.flags, 9}});
        EXPECT_TRUE(decoded.batch.rescan);
        // A rescan without entry_rescan is the full kind, not one limited to entries.
        EXPECT_FALSE(decoded.batch.entry_rescan);
        EXPECT_EQ(decoded.batch.reason, c.reason);
        EXPECT_EQ(decoded.batch.detail, c.detail);
        EXPECT_EQ(decoded.batch.events.size(), c.entries);
        EXPECT_EQ(decoded.batch.root, "/w/dir");
    }
    EXPECT_TRUE(decode({{"/w/dir/sub/deeper", flag::must_scan_sub_dirs, 1}}).batch.root.isEmpty())
        << "a rescan demanded below a direct child does not concern the directory";
}

// The first event sets reason and detail to reconciliation. The second raises the reason to the
// more serious registration change but leaves the text alone, so the two fields can stem from
// different events.
TEST(Fsevents_decoding, a_registration_change_overrides_the_reason_but_not_the_first_detail)
{
    const auto decoded =
        decode({{"/w/dir/a", flag::must_scan_sub_dirs, 1}, {"/w/dir", flag::root_changed, 0}});
    // The id of the second event is 0, which is not above since, and it counts all the same.
    EXPECT_EQ(decoded.batch.reason, Native_reason::registration_changed);
    EXPECT_EQ(decoded.batch.detail, "FSEvents requires directory reconciliation");
}

TEST(Fsevents_decoding, ids_up_to_since_are_skipped_unless_special_or_wrapped)
{
    // The limit is inclusive: id 10 with since 10 has been seen already.
    EXPECT_TRUE(decode({{"/w/dir/a", flag::item_modified, 10}}, 10).batch.root.isEmpty());
    // The same id is not skipped once it carries a drop flag, because a loss has to be reported
    // however old the id looks.
    const auto dropped = decode({{"/w/dir/a", flag::item_modified | flag::user_dropped, 10}}, 10);
    EXPECT_EQ(dropped.batch.reason, Native_reason::events_lost);
    EXPECT_EQ(dropped.batch.detail, "FSEvents lost event detail");
    EXPECT_TRUE(dropped.batch.events.isEmpty()) << "drop events never make entries";

    // Of ids 11 and 3 only 11 is above 10. The comparison is with since, not with the previous
    // event, so order does not matter here.
    const auto kept = decode({{"/w/dir/a", created_file, 11}, {"/w/dir/b", created_file, 3}}, 10);
    ASSERT_EQ(kept.batch.events.size(), 1);
    EXPECT_EQ(kept.batch.events[0].path, "/w/dir/a");

    // Ids 2 and 3 are far below 1000 and would normally be skipped. The wrap event comes first in
    // the callback and says that numbering has started over, so they are kept.
    const auto wrapped = decode(
        {{"/w", flag::event_ids_wrapped, 1}, {"/w/dir/a", created_file, 2}, {"/w/dir/b", created_file, 3}},
        1000);
    EXPECT_EQ(wrapped.batch.events.size(), 2) << "after a wrap every id counts";
    EXPECT_EQ(wrapped.batch.reason, Native_reason::events_lost);
}

// The combined flags do not say which came last, so the entry may or may not exist now. It is
// reported as removed, and a rescan limited to entries settles what is really there.
TEST(Fsevents_decoding, a_coalesced_create_and_remove_is_a_limited_rescan)
{
    const auto decoded =
        decode({{"/w/dir/a", flag::item_created | flag::item_removed | flag::item_is_file, 4}});
    ASSERT_EQ(decoded.batch.events.size(), 1);
    EXPECT_EQ(decoded.batch.events[0].kind, Event::removed);
    EXPECT_TRUE(decoded.batch.rescan);
    EXPECT_TRUE(decoded.batch.entry_rescan);
    EXPECT_EQ(decoded.batch.detail, "FSEvents coalesced entry replacement");

    // The loss comes first and demands a full rescan. The entry event after it must not narrow
    // that, or changes whose events were lost would go unnoticed.
    const auto after_loss =
        decode({{"/", flag::user_dropped, 1},
                {"/w/dir/a", flag::item_created | flag::item_removed | flag::item_is_file, 4}});
    EXPECT_FALSE(after_loss.batch.entry_rescan) << "a full rescan stays full";
}

// Both ends lie in the same directory and follow each other, yet they stay two events with no
// other_path. The link between them is not inferred; the limited rescan covers the gap.
TEST(Fsevents_decoding, renames_are_single_ended_and_make_a_limited_rescan)
{
    const auto decoded = decode({{"/w/dir/old", flag::item_renamed | flag::item_is_file, 1},
                                 {"/w/dir/new", flag::item_renamed | flag::item_is_file, 2}});
    ASSERT_EQ(decoded.batch.events.size(), 2);
    EXPECT_TRUE(decoded.batch.events[0].other_path.isEmpty());
    EXPECT_TRUE(decoded.batch.rescan);
    EXPECT_TRUE(decoded.batch.entry_rescan);
    EXPECT_EQ(decoded.batch.detail, "Rename endpoint association is incomplete");
}

TEST(Fsevents_decoding, more_than_256_entries_lose_detail)
{
    std::vector<Raw_event> events;
    // Ids start at 1, since id 0 would be skipped as already seen. Of the 300 events 256 are kept,
    // and the other 44 are covered by the rescan.
    for (int i = 0; i < 300; ++i)
        events.push_back(
            {"/w/dir/f" + std::to_string(i), created_file, static_cast<unsigned long long>(i + 1)});
    const auto decoded = decode(events);
    EXPECT_EQ(decoded.batch.events.size(), 256);
    EXPECT_TRUE(decoded.detail_lost);
    EXPECT_TRUE(decoded.batch.rescan);
    EXPECT_EQ(decoded.batch.reason, Native_reason::reconcile);
    EXPECT_EQ(decoded.batch.detail, "Native event detail budget exceeded");
}

// The first path is the container and the second the path looked up, so swapping them changes the
// answer. A prefix must end at a slash, which keeps "/ab" out of "/a"; a trailing slash on the
// container makes no difference, and letter case does.
TEST(Fsevents_decoding, contains_path_is_textual_and_component_wise)
{
    EXPECT_TRUE(contains_path("/a", "/a"));
    EXPECT_TRUE(contains_path("/a", "/a/b"));
    EXPECT_TRUE(contains_path("/a/", "/a/b"));
    EXPECT_TRUE(contains_path("/", "/x"));
    EXPECT_FALSE(contains_path("/a", "/ab"));
    EXPECT_FALSE(contains_path("/a", "/A/b"));
    EXPECT_FALSE(contains_path("/a/b", "/a"));
}
