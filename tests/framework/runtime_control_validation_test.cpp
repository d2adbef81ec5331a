/*
 * Checks the validator that goes through a list of runtime controls and marks the unusable ones in
 * place. One long table feeds it JSON controls and pairs each with the reason expected at the same
 * index, an empty reason meaning accepted. The test then looks at the rewritten entries and at the
 * log, where each rejected control must leave one warning. A second test covers the range check
 * for whole numbers that JSON can carry exactly.
 */
#include "framework/runtime_control_validation.h"

#include "tests/logging/logger_test_support.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Goes through the real JSON parser so that the defaults have the variant types that parsed JSON
// produces. Text that fails to parse gives an empty list.
QVariantList controls_from_json(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).toVariant().toList();
}

// A control that was accepted has no such key and gives an empty string, which matches the empty
// rows of the reasons table.
QString reason_of(const QVariant& control)
{
    return control.toMap().value(QStringLiteral("__suppressed_reason")).toString();
}

bool suppressed(const QVariant& control)
{
    return control.toMap().value(QStringLiteral("__suppressed")).toBool();
}

// Rows are matched by position: controls[i] belongs to reasons[i], so a new control needs its
// reason at the same place. Fixed indexes further down, such as 6 and 13, also depend on the
// order.
TEST(Runtime_control_validation, table)
{
    // Order matters here. Speed comes first and is kept, so speed is the duplicate. The first gain
    // fails for its empty label and does not claim the name, so the second gain is accepted. The
    // two large integers sit on either side of the limit, 9007199254740991 being the last one
    // allowed.
    QVariantList controls = controls_from_json(R"([
        {"name": "Speed", "label": "Speed", "type": "float", "default_value": 1},
        {"name": "speed", "label": "Speed again", "type": "float", "default_value": 2},
        {"name": "Speed__TYPE", "label": "Stamp", "type": "string", "default_value": "x"},
        {"name": "largest", "label": "L", "type": "integer", "default_value": 9007199254740991},
        {"name": "too_large", "label": "L", "type": "integer", "default_value": 9007199254740992},
        {"name": "half", "label": "H", "type": "integer", "default_value": 1.5},
        {"name": "text_int", "label": "T", "type": "integer", "default_value": "42"},
        {"name": "choice", "label": "C", "type": "enum", "options": ["", "a", ""], "default_value": 0},
        {"name": "no_choice", "label": "C", "type": "enum", "options": ["", ""], "default_value": 0},
        {"name": "upper", "label": "C", "type": "enum", "options": ["a", "b"], "default_value": "A"},
        {"name": "text_index", "label": "C", "type": "enum", "options": ["a", "b"], "default_value": "0"},
        {"name": "where", "label": "W", "type": "path", "default_value": "/tmp"},
        {"name": "flag", "label": "F", "type": "Bool", "default_value": true},
        {"name": "switch", "label": "S", "type": "bool", "default_value": " TRUE "},
        {"name": "numeric_switch", "label": "S", "type": "bool", "default_value": 1},
        {"name": "gain", "label": "", "type": "float", "default_value": 1},
        {"name": "gain", "label": "Gain", "type": "float", "default_value": 1},
        {"name": "threads", "label": "Threads", "type": "integer", "default_value": 2},
        {"name": "Threads_init", "label": "T", "type": "integer", "default_value": 2},
        {"name": "__hidden", "label": "H", "type": "string", "default_value": ""},
        {"name": "9lives", "label": "N", "type": "string", "default_value": ""},
        {"name": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "label": "N", "type": "string", "default_value": ""},
        {"name": "%1%2", "label": "N", "type": "string", "default_value": ""},
        {"name": "nothing", "label": "N", "type": "string"},
        {"name": "null_default", "label": "N", "type": "string", "default_value": null},
        7
    ])");
    const int count = int(controls.size());
    // The control named threads clashes with this name. Threads_init is a different name and is
    // accepted.
    const QSet<QString> init_names{QStringLiteral("threads")};
    sorvane::test::Recorded_entries log;
    // The call succeeds although 19 of the 26 entries are rejected: a bad entry is marked and
    // stays in the list, so the size and the positions do not change.
    ASSERT_TRUE(qvx::validate_runtime_controls(controls, init_names, QStringLiteral("demo")));
    ASSERT_EQ(controls.size(), count);

    // The name "%1%2" must appear unchanged in its message. Building that message with chained
    // QString::arg calls could replace the markers inside the name.
    const QStringList reasons = {
        "",
        "name 'speed' duplicates runtime control 'Speed' (names are case-insensitive); rename this control",
        "name 'Speed__TYPE' is reserved for the persisted type stamp of runtime control 'Speed'; rename this "
        "control",
        "",
        "default_value is not an integer in the exact JSON integer range",
        "default_value is not an integer in the exact JSON integer range",
        "",
        "",
        "enum entry has empty 'options' array",
        "enum default_value 'A' does not match any option",
        "enum default_value '0' does not match any option",
        "type 'path' is not allowed as a runtime control (init-only)",
        "type 'Bool' is not one of {bool, integer, float, string, enum}",
        "",
        "default_value is not compatible with type 'bool'",
        "missing 'label'",
        "",
        "name 'threads' collides with an init parameter",
        "",
        "name '__hidden' uses reserved prefix '__'",
        "name '9lives' is not a valid identifier (regex [A-Za-z_][A-Za-z0-9_]*, max 64 chars)",
        "name 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' is not a valid identifier "
        "(regex [A-Za-z_][A-Za-z0-9_]*, max 64 chars)",
        "name '%1%2' is not a valid identifier (regex [A-Za-z_][A-Za-z0-9_]*, max 64 chars)",
        "missing 'default_value'",
        "default_value is not compatible with type 'string'",
        "entry is not a JSON object",
    };
    // Stops the test before the loop if the two lists differ in length, since the loop indexes
    // both by the same number.
    ASSERT_EQ(reasons.size(), count);
    int rejected = 0;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(reason_of(controls[i]), reasons[i]) << i;
        // The flag and the reason have to agree: a control is suppressed exactly when it has a
        // reason.
        EXPECT_EQ(suppressed(controls[i]), !reasons[i].isEmpty()) << i;
        rejected += reasons[i].isEmpty() ? 0 : 1;
    }
    // The accepted text " TRUE " is rewritten as a real boolean, so spaces and case are gone from
    // the result.
    EXPECT_EQ(controls[13].toMap().value(QStringLiteral("default_value")), QVariant(true));
    // The integer control whose default is "42" is accepted too, but its default stays a string.
    EXPECT_EQ(controls[6].toMap().value(QStringLiteral("default_value")).typeId(), QMetaType::QString);
    // The bare 7 is not an object, so it is replaced by a map with a placeholder name, label and
    // type. Code that reads those keys then finds them in this entry as well.
    const QVariantMap placeholder = controls.last().toMap();
    EXPECT_EQ(placeholder.value(QStringLiteral("name")), QStringLiteral("(unnamed)"));
    EXPECT_EQ(placeholder.value(QStringLiteral("label")), QStringLiteral("(invalid entry)"));
    EXPECT_EQ(placeholder.value(QStringLiteral("type")), QStringLiteral("string"));

    int warnings = 0;
    for (const Log_entry& entry : log.entries)
        warnings += entry.level == Log_entry::warning ? 1 : 0;
    EXPECT_EQ(warnings, rejected);
    // The counts above say nothing about the wording, so one whole message is compared, with the
    // plugin name passed to the validator.
    const QString first =
        QStringLiteral("Runtime control suppressed: plugin='demo' name='speed' reason: ") + reasons[1];
    bool found = false;
    for (const Log_entry& entry : log.entries)
        found = found || entry.text.mid(entry.prefix_length) == first;
    EXPECT_TRUE(found);
}

// The limit is 2^53 - 1 in both directions. From 2^53 on, a double can no longer tell neighbouring
// whole numbers apart: 9007199254740993 would be read as 9007199254740992.
TEST(Runtime_control_validation, exact_json_integers)
{
    EXPECT_TRUE(qvx::runtime_control_integer_is_exact_json_integer(-9007199254740991LL));
    EXPECT_FALSE(qvx::runtime_control_integer_is_exact_json_integer(-9007199254740992LL));
    // The ULL suffix makes this an unsigned argument, so the upper limit is checked for that type
    // as well.
    EXPECT_FALSE(qvx::runtime_control_integer_is_exact_json_integer(9007199254740992ULL));
    EXPECT_TRUE(qvx::runtime_control_integer_variant_is_exact_json_integer(QVariant(int(-5))));
    // A double with a whole value passes. A boolean, the text "4.0" and an empty variant do not,
    // even though QVariant can convert the boolean to a number.
    EXPECT_TRUE(qvx::runtime_control_integer_variant_is_exact_json_integer(QVariant(4.0)));
    EXPECT_FALSE(qvx::runtime_control_integer_variant_is_exact_json_integer(QVariant(true)));
    EXPECT_FALSE(qvx::runtime_control_integer_variant_is_exact_json_integer(QVariant(QStringLiteral("4.0"))));
    EXPECT_FALSE(qvx::runtime_control_integer_variant_is_exact_json_integer(QVariant()));
}

}
