/*
 * Checks how menu actions given by a host, as a script array or as a list of maps, turn into rows.
 * Each input goes through parse_host_context_actions, and rows_of reduces the result to index,
 * text, enabled and separator, so a whole case compares in one expectation. Triggers are left out
 * of those rows and get a test of their own, which calls them. The last test checks the map that
 * host_context_menu_row builds for one entry.
 */
#include "qvx_merge/host_context_action.h"

#include <QJSEngine>

#include <gtest/gtest.h>

namespace {

using qvx_merge::HostContextAction;
using qvx_merge::parse_host_context_actions;

struct Expected_row {
    int index;
    QString text;
    bool enabled;
    bool separator;
};

std::vector<Expected_row> rows_of(const std::vector<HostContextAction>& entries)
{
    std::vector<Expected_row> rows;
    for (const HostContextAction& entry : entries)
        rows.push_back({entry.index, entry.text, entry.enabled, entry.separator});
    return rows;
}

// Vector comparison in the parsing test finds this operator, and googletest finds PrintTo below,
// by argument-dependent lookup, so both must stay in the namespace of Expected_row.
bool operator==(const Expected_row& a, const Expected_row& b)
{
    return a.index == b.index && a.text == b.text && a.enabled == b.enabled && a.separator == b.separator;
}

void PrintTo(const Expected_row& row, std::ostream* out)
{
    *out << "{" << row.index << ", \"" << row.text.toStdString() << "\", " << row.enabled << ", "
         << row.separator << "}";
}

// Script objects follow script truth and only a boolean false hides; maps convert every value, so any
// value that converts to false hides. Dropped entries still count in the indices.
TEST(Host_context_actions, script_arrays_and_lists_of_maps_give_the_rows_with_the_hosts_indices)
{
    // Declared first so that it is destroyed last: the script values in the cases belong to this
    // engine.
    QJSEngine engine;
    struct Case {
        const char* name;
        QVariant actions;
        std::vector<Expected_row> rows;
    };
    // An object literal that opens the source needs parentheses around it, or the engine would
    // read the braces as a block.
    const auto script = [&engine](const char* source) {
        return QVariant::fromValue(engine.evaluate(source));
    };
    // In the maps case, for example, entry 1 is hidden by a visible of 0, entry 4 has no text and
    // entry 5 is no map, so "d" keeps its host index 6.
    const Case cases[] = {
        {"a script array of four",
         script("[{text: 'Open'}, {separator: 1}, {text: 'Blame', enabled: false}, {text: 'Gone', visible: "
                "false}]"),
         {{0, "Open", true, false}, {1, "", true, true}, {2, "Blame", false, false}}},
        {"script visibility that is not a boolean",
         script("[{text: 'a', visible: 'no'}, {text: 'b', visible: 0}, {text: 'c', enabled: 'no'}]"),
         {{0, "a", true, false}, {1, "b", true, false}, {2, "c", true, false}}},
        {"script entries without text or of another shape",
         script("[{}, 5, 'text', {text: 7}, {text: ''}]"),
         {{3, "7", true, false}}},
        {"maps",
         QVariantList{QVariantMap{{"text", "a"}, {"visible", ""}}, QVariantMap{{"text", "b"}, {"visible", 0}},
                      QVariantMap{{"text", "c"}, {"enabled", "false"}}, QVariantMap{{"separator", true}},
                      QVariantMap{{"enabled", true}}, QString("not a map"), QVariantMap{{"text", "d"}}},
         {{2, "c", false, false}, {3, "", true, true}, {6, "d", true, false}}},
        {"a list mixing script objects and maps",
         QVariantList{script("({text: 's', visible: 'x'})"), QVariantMap{{"text", "m"}}},
         {{0, "s", true, false}, {1, "m", true, false}}},
        {"nothing", QVariant(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows_of(parse_host_context_actions(c.actions)), c.rows);
    }
}

TEST(Host_context_actions, triggers_are_kept_from_script_objects_and_maps)
{
    QJSEngine engine;
    const QJSValue function = engine.evaluate("(function () { return 1 })");
    const auto from_script = parse_host_context_actions(QVariant::fromValue(
        engine.evaluate("[{text: 'a', trigger: function () { return 2 }}, {text: 'b'}]")));
    // The entries are indexed next, so a wrong count must end the test here.
    ASSERT_EQ(from_script.size(), 2u);
    EXPECT_EQ(from_script[0].trigger.call().toInt(), 2);
    // An entry without a trigger still gives a row; its trigger is merely not callable.
    EXPECT_FALSE(from_script[1].trigger.isCallable());
    const auto from_map = parse_host_context_actions(
        QVariantList{QVariantMap{{"text", "a"}, {"trigger", QVariant::fromValue(function)}}});
    ASSERT_EQ(from_map.size(), 1u);
    EXPECT_EQ(from_map[0].trigger.call().toInt(), 1);
}

TEST(Host_context_actions, rows_name_actions_and_separators_by_their_index)
{
    const QVariantMap action = qvx_merge::host_context_menu_row({4, "Copy path", false, false, {}});
    EXPECT_EQ(action.value("object_name"), "qvx_merge_host_context_action_4");
    EXPECT_EQ(action.value("host"), true);
    EXPECT_EQ(action.value("enabled"), false);
    EXPECT_EQ(action.value("text"), "Copy path");
    EXPECT_EQ(qvx_merge::host_context_menu_row({1, "", true, true, {}}).value("object_name"),
              "qvx_merge_host_context_separator_1");
}

}
