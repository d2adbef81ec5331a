/*
 * Checks how paths become keys and how a Policy_epoch decides whether letter case counts. A key
 * stores a case choice with each component, taken from the directory holding it, and comparing
 * keys or matching a path follows those choices. Most epochs here ask a Scripted_query instead of
 * the platform, so a single path can mix both kinds of directory and the questions can be counted.
 * The fork tests then check which cached answers a new epoch may take over and when it is refused.
 */
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/policy_epoch.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace qvx::path_name;

namespace {

constexpr auto sensitive = Directory_case_sensitivity::sensitive;
constexpr auto insensitive = Directory_case_sensitivity::insensitive;
constexpr auto unknown = Directory_case_sensitivity::unknown;

// Answers from a table, counting the questions; anything not listed is sensitive.
struct Scripted_query {
    // Held by shared pointer so that every function returned by query() reads the same table. An
    // answer changed later still reaches an epoch that has not asked about that directory yet.
    std::shared_ptr<std::map<QString, Directory_case_sensitivity>> answers =
        std::make_shared<std::map<QString, Directory_case_sensitivity>>();
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();

    Policy_epoch::Query query() const
    {
        return [answers = answers, asked = asked](const QString& directory) {
            asked->push_back(directory);
            const auto found = answers->find(directory);
            return found == answers->end() ? sensitive : found->second;
        };
    }
};

// Builds an absolute key by hand, with no epoch and no directory asked. The root is always "/" and
// sensitive; the choices for the components come from the caller.
Key key_of(std::initializer_list<std::pair<Directory_case_sensitivity, const char*>> components)
{
    Key key;
    key.root = {sensitive, "/"};
    for (const auto& [value, text] : components)
        key.components.push_back({value, text});
    return key;
}

}

TEST(Path_name, normalized_cleans_textually)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"a//b/./c/", "a/b/c"}, {"/a/../b", "/b"}, {"/", "/"}, {"//x///y", "/x/y"},
        {"/a/b/..", "/a"}, {"./a", "a"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalized(input), QString(expected)) << input;
}

TEST(Path_name, keys_take_each_components_case_from_the_directory_holding_it)
{
    Scripted_query script;
    (*script.answers)["/"] = insensitive;
    (*script.answers)["/A"] = insensitive;
    (*script.answers)["/a"] = insensitive;
    Policy_epoch epoch(script.query());

    const Key root = epoch.key(u"/");
    EXPECT_EQ(root.root.text, "/");
    EXPECT_TRUE(root.components.isEmpty());

    const Key upper = epoch.key(u"/A/b");
    ASSERT_EQ(upper.components.size(), 2);
    EXPECT_EQ(upper.components[0].case_sensitivity, insensitive);
    EXPECT_EQ(upper.components[1].case_sensitivity, insensitive);
    // "A" and "a" are both judged by "/", "b" by "/A" and "B" by "/a". All three directories
    // answer insensitive, so the two spellings give equal keys.
    EXPECT_EQ(upper, epoch.key(u"/a/B"));

    (*script.answers)["/a"] = sensitive;
    // A new epoch is needed to see the changed answer, because the first one has already cached
    // "/a" as insensitive.
    Policy_epoch other(script.query());
    EXPECT_FALSE(other.key(u"/A/b") == other.key(u"/a/B")) << "/A answers insensitive, /a sensitive";

    script.asked->clear();
    epoch.key(u"/A/b/c");
    EXPECT_EQ(*script.asked, QStringList{"/A/b"})
        << "answers are cached per epoch; the path itself is never asked";
    EXPECT_EQ(epoch.cache_usage().entries, 4u);
    // The cached directories are "/", "/A", "/a" and "/A/b", 9 units in all. "/A" and "/a" are
    // kept as two entries although their keys are equal.
    EXPECT_EQ(epoch.cache_usage().text_units, 1u + 2u + 2u + 4u);
}

TEST(Path_name, relative_paths_are_judged_from_the_current_directory)
{
    Scripted_query script;
    (*script.answers)[QDir::currentPath()] = insensitive;
    Policy_epoch epoch(script.query());
    // "Rel" is held by the current directory, which answers insensitive. "x" is held by "Rel"
    // below it, which is not in the table and so is sensitive. The empty root text sets the key
    // apart from an absolute one.
    const Key key = epoch.key(u"Rel/x");
    EXPECT_TRUE(key.root.text.isEmpty());
    ASSERT_EQ(key.components.size(), 2);
    EXPECT_EQ(key.components[0].case_sensitivity, insensitive);
    EXPECT_EQ(key.components[1].case_sensitivity, sensitive);
    EXPECT_TRUE(epoch.key(u"").components.isEmpty());
}

TEST(Path_name, same_and_is_within_follow_the_keys)
{
    Scripted_query script;
    (*script.answers)["/"] = insensitive;
    Policy_epoch epoch(script.query());
    EXPECT_TRUE(epoch.same(u"", u""));
    EXPECT_FALSE(epoch.same(u"", u"/a"));
    EXPECT_TRUE(epoch.same(u"/Docs", u"/docs/"));
    // Here the last component is judged by "/docs", which is not in the table. The insensitive
    // answer of "/" reaches no further than its direct children.
    EXPECT_FALSE(epoch.same(u"/docs/A", u"/docs/a"));
    EXPECT_TRUE(epoch.is_within(u"/a/b", u"/a/b"));
    EXPECT_TRUE(epoch.is_within(u"/A/b/c", u"/a/b"));
    EXPECT_FALSE(epoch.is_within(u"/a", u"/a/b"));
    // Containment goes by whole components, so a shared text prefix is not enough.
    EXPECT_FALSE(epoch.is_within(u"/ab", u"/a"));
    EXPECT_FALSE(epoch.is_within(u"", u"/a"));
    EXPECT_FALSE(epoch.is_within(u"/a", u""));
}

TEST(Path_name, matching_a_path_uses_the_keys_own_case_choices)
{
    // "Users" matches in any letter case, "Me" only as written. Matching takes plain text and no
    // epoch, so the choices stored in the key are all it has to go by.
    const Key key = key_of({{insensitive, "Users"}, {sensitive, "Me"}});
    struct Case {
        const char* path;
        bool exact;
        bool within;
        bool ancestor;
    };
    const Case cases[] = {
        {"/users/Me", true, true, true},    {"/USERS/Me/", true, true, true},
        {"/users/me", false, false, false}, {"/users/Me/x", false, true, false},
        {"/users", false, false, true},     {"/", false, false, true},
        {"users/Me", false, false, false},  {"", false, false, false},
        {"/users/./Me", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(matches_key(QString(c.path), key), c.exact);
        EXPECT_EQ(is_within_key(QString(c.path), key), c.within);
        EXPECT_EQ(is_ancestor_of_key(QString(c.path), key), c.ancestor);
    }
}

TEST(Path_name, keys_order_strictly_and_buckets_ignore_letter_case)
{
    const Key a = key_of({{sensitive, "a"}});
    const Key upper = key_of({{sensitive, "A"}});
    const Key folded = key_of({{insensitive, "a"}});
    const Key longer = key_of({{sensitive, "a"}, {sensitive, "b"}});
    EXPECT_TRUE(a < folded) << "case choice orders first";
    EXPECT_TRUE(a < longer);
    EXPECT_FALSE(longer < a);
    // The direction is left open; what matters is that two unequal keys are ordered one way or the
    // other.
    EXPECT_TRUE(upper < a || a < upper);
    EXPECT_FALSE(a == upper);
    EXPECT_TRUE(key_of({{insensitive, "A"}}) == folded);
    // A bucket leaves out letter case and case choice, so spellings that could match under either
    // choice share one. Equal buckets therefore do not mean equal keys: these two differ.
    EXPECT_EQ(matching_bucket(a), matching_bucket(upper));
    EXPECT_EQ(matching_bucket(u"/X/y"), matching_bucket(key_of({{sensitive, "x"}, {insensitive, "Y"}})));
}

TEST(Path_name, forks_collect_each_parent_once_within_the_budget)
{
    Scripted_query script;
    Policy_epoch epoch(script.query());
    // Both paths have the parents "/", "/a" and "/a/b", which take 1 + 2 + 4 = 7 units when
    // counted once. A budget of 6 is therefore one short and 7 fits exactly.
    const QList<QString> paths{"/a/b/c", "/a/b/d"};
    try {
        epoch.fork_for_paths(paths, 6, nullptr, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Observation policy parent text budget exhausted");
    }
    const auto fork = epoch.fork_for_paths(paths, 7, nullptr, true);
    ASSERT_TRUE(fork);
    EXPECT_EQ(fork->cache_usage().entries, 3u);
    EXPECT_EQ(fork->cache_usage().text_units, 7u);
    // With the last argument false, the same paths fork even at a budget of 0.
    EXPECT_TRUE(epoch.fork_for_paths(paths, 0, nullptr, false));
    EXPECT_EQ(epoch.cache_usage().entries, 0u) << "forking does not fill the parent's cache";
}

TEST(Path_name, forks_refuse_answers_that_conflict_with_the_retained_epoch)
{
    Scripted_query script;
    (*script.answers)["/a"] = insensitive;
    Policy_epoch retained(script.query());
    retained.key(u"/a/x");

    Scripted_query other;
    Policy_epoch current(other.query());
    current.key(u"/a/x");
    // The current epoch has already answered for "/a" itself, and differently from the retained
    // one. A conflict gives an empty result, while an exhausted budget throws.
    EXPECT_FALSE(current.fork_for_paths({"/a/x"}, 100, &retained, true))
        << "retained insensitive, current sensitive";

    // This epoch has no answer of its own yet, so the retained one is taken over, although its
    // query would have said sensitive.
    Policy_epoch fresh(other.query());
    const auto reused = fresh.fork_for_paths({"/a/x"}, 100, &retained, true);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->directory_case_sensitivity("/a"), insensitive) << "retained answers are reused";

    // Two spellings of one directory with different answers conflict once found by key.
    Scripted_query split;
    (*split.answers)["/"] = insensitive;
    (*split.answers)["/Dir"] = insensitive;
    Policy_epoch spelled(split.query());
    // "/" ignores case, so both spellings name one directory, yet "/Dir" answers insensitive and
    // the unlisted "/dir" sensitive. "/DIR" matches both by key and finds two answers that
    // disagree.
    spelled.key(u"/Dir/x");
    spelled.key(u"/dir/x");
    const auto conflict = Policy_epoch(split.query()).fork_for_paths({"/DIR/x"}, 100, &spelled, true);
    EXPECT_FALSE(conflict);
}

TEST(Path_name, the_platform_answers_unknown_for_a_missing_directory)
{
    QTemporaryDir temp;
    // Without a query the epoch asks the platform, so the next check expects the temporary
    // directory to lie on a case-sensitive file system.
    Policy_epoch epoch;
    EXPECT_EQ(epoch.directory_case_sensitivity(temp.path()), sensitive);
    const QString missing = temp.filePath("missing");
    EXPECT_EQ(epoch.directory_case_sensitivity(missing), unknown);
    const QString upper = missing + "/Name";
    const QString lower = missing + "/name";
    EXPECT_EQ(epoch.key(upper).components.last().case_sensitivity, sensitive)
        << "unknown is stored as sensitive";
    // Names that differ only in case stay distinct when nothing is known about their directory.
    EXPECT_FALSE(epoch.same(upper, lower));
}
