/*
 * Fixes how control values are judged, measured, parsed and written as JSON. A value must be built
 * from JSON types, stay within 32 container levels and hold integers whose magnitude is below
 * 2^53. Sizes are those of the compact encoding. Parsing reports failure through a flag or return
 * value and does not throw. The last tests cover the result envelopes that carry these values back
 * to callers.
 */
#include "control/control_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace qvx;
using namespace qvx::remote_control_internal;

namespace {

// A chain of maps whose innermost value sits at the given depth.
QVariant nested_at_depth(int depth, QVariant innermost)
{
    QVariant value = std::move(innermost);
    // Wraps from the inside out, once per level: depth 0 returns the value itself, and depth 2
    // gives {"k":{"k":value}}.
    for (int level = 0; level < depth; ++level)
        value = QVariantMap{{QStringLiteral("k"), value}};
    return value;
}

QString envelope(const QVX_control_result& result)
{
    return QString::fromStdString(result_envelope_string(result));
}

}

TEST(control_values, error_codes_scopes_and_policies_are_named_and_out_of_range_values_fall_back)
{
    EXPECT_EQ(qvx_control_error_code_name(QVX_control_error_code::unknown_class), "unknown_class");
    EXPECT_EQ(qvx_control_error_code_name(QVX_control_error_code::unknown_subscription),
              "unknown_subscription");
    // Casting an unlisted number to a scoped enum is legal C++, so the name functions must handle
    // it. Unlisted error codes become provider_error, while scopes and policies have fallback
    // names of their own.
    EXPECT_EQ(qvx_control_error_code_name(QVX_control_error_code(20)), "provider_error");
    EXPECT_EQ(qvx_control_error_code_name(QVX_control_error_code(-1)), "provider_error");
    EXPECT_EQ(qvx_control_target_scope_name(QVX_control_target_scope::instance_scope), "instance");
    EXPECT_EQ(qvx_control_target_scope_name(QVX_control_target_scope(2)), "unknown");
    EXPECT_EQ(qvx_control_thread_policy_name(QVX_control_thread_policy::direct), "direct");
    EXPECT_EQ(qvx_control_thread_policy_name(QVX_control_thread_policy(1)), "unsupported");
}

TEST(control_values, results_targets_and_registration_results)
{
    // This overload takes no code and leaves error_code empty, which later steps can use to tell
    // that a default is needed.
    const QVX_control_result bare = QVX_control_result::failure(QStringLiteral("m"), QVariant());
    EXPECT_FALSE(bare.ok);
    EXPECT_TRUE(bare.error_code.isEmpty());
    const QVX_control_result success = QVX_control_result::success(QVariant());
    EXPECT_TRUE(success.ok);
    // Success without data keeps an invalid QVariant as its payload; it becomes JSON null when the
    // envelope is written.
    EXPECT_FALSE(success.payload.isValid());
    EXPECT_TRUE(success.error_code.isEmpty() && success.message.isEmpty());

    EXPECT_TRUE(qvx_control_class_target(QStringLiteral("a.b"), 3).instance_id.isEmpty());
    const QVX_control_target instance =
        qvx_control_instance_target(QStringLiteral("a.b"), QStringLiteral("i"), 3);
    EXPECT_EQ(instance.scope, QVX_control_target_scope::instance_scope);
    EXPECT_EQ(instance.instance_id, "i");

    // Registration collects failures instead of stopping at one, and is ok while the list is
    // empty. The summary code and message come from the first entry, so the order of appending
    // decides what the caller sees.
    QVX_control_registration_result registration;
    EXPECT_TRUE(registration.ok());
    registration.failures.append(
        coded_failure(QVX_control_error_code::duplicate_class, QStringLiteral("first")));
    registration.failures.append(
        coded_failure(QVX_control_error_code::bad_arguments, QStringLiteral("second")));
    EXPECT_FALSE(registration.ok());
    EXPECT_EQ(registration.error_code(), "duplicate_class");
    EXPECT_EQ(registration.message(), "first");
}

TEST(control_values, depth_limit_is_32_container_levels)
{
    // The scalar does not count as a level, so 32 maps around a number are accepted and 33 are
    // not.
    EXPECT_TRUE(qvx_control_json_is_valid_payload(nested_at_depth(32, 7)));
    EXPECT_FALSE(qvx_control_json_is_valid_payload(nested_at_depth(33, 7)));
    // An empty map at depth 32 passes because nothing lies below it. One entry in that map puts a
    // value at depth 33, and the payload is refused.
    EXPECT_TRUE(qvx_control_json_is_valid_payload(nested_at_depth(32, QVariantMap())));
    EXPECT_FALSE(qvx_control_json_is_valid_payload(nested_at_depth(32, QVariantMap{{"x", 1}})));

    // The same limit has to hold for native JSON values: 33 nested arrays fail, and removing the
    // outermost leaves 32, which pass.
    QJsonValue json = 7;
    for (int level = 0; level < 33; ++level)
        json = QJsonArray{json};
    EXPECT_FALSE(qvx_control_json_is_valid_payload(json));
    EXPECT_TRUE(qvx_control_json_is_valid_payload(json.toArray().first()));
}

// Integers are limited to magnitudes up to 2^53 - 1, because from 2^53 on a double can no longer
// tell neighbouring integers apart. NaN and infinities have no JSON form. An invalid QVariant
// counts as null and is accepted, but an undefined JSON value is not.
TEST(control_values, json_compatibility_by_kind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        QVariant value;
        bool valid;
    } cases[] = {
        {"2^53-1", QVariant(qint64(9007199254740991LL)), true},
        {"-(2^53-1)", QVariant(qint64(-9007199254740991LL)), true},
        {"2^53", QVariant(qint64(9007199254740992LL)), false},
        {"-2^53", QVariant(qint64(-9007199254740992LL)), false},
        {"unsigned 2^53-1", QVariant(quint64(9007199254740991ULL)), true},
        {"unsigned 2^53", QVariant(quint64(9007199254740992ULL)), false},
        {"NaN", QVariant(nan), false},
        {"+inf", QVariant(inf), false},
        {"-inf", QVariant(-inf), false},
        {"float inf", QVariant(std::numeric_limits<float>::infinity()), false},
        {"finite double", QVariant(1.5), true},
        {"invalid", QVariant(), true},
        {"nullptr", QVariant::fromValue(nullptr), true},
        {"string list", QVariant(QStringList{"a"}), true},
        {"byte array member", QVariantMap{{"b", QByteArray("x")}}, false},
        {"url member", QVariantMap{{"u", QUrl("https://example.org")}}, false},
        {"date time member", QVariantList{QDateTime::currentDateTimeUtc()}, false},
        {"hash", QVariantHash{{"a", 1}}, true},
        {"undefined json value", QVariant::fromValue(QJsonValue(QJsonValue::Undefined)), false},
        {"json document array", QVariant::fromValue(QJsonDocument(QJsonArray{1, "x"})), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvx_control_json_is_valid_payload(c.value), c.valid) << c.what;
}

// On 64-bit Linux std::int64_t is long, which QVariant stores as Long: not a JSON type. Code uses qint64.
TEST(control_values, std_int64_is_a_long_and_refused_while_qint64_passes)
{
    // The value is 1, so a refusal here can come from the stored type alone and not from the range
    // rule.
    const QVariant from_std = QVariant::fromValue(std::int64_t(1));
    const QVariant from_qt = QVariant::fromValue(qint64(1));
    EXPECT_EQ(from_std.metaType().id(), QMetaType::Long);
    EXPECT_FALSE(qvx_control_json_is_valid_payload(from_std));
    // The unsigned counterpart is refused as well, so quint64 is the type to use for unsigned
    // values.
    EXPECT_FALSE(qvx_control_json_is_valid_payload(QVariant::fromValue(std::uint64_t(1))));
    EXPECT_EQ(from_qt.metaType().id(), QMetaType::LongLong);
    EXPECT_TRUE(qvx_control_json_is_valid_payload(from_qt));
}

TEST(control_values, compact_sizes_and_scalar_roots)
{
    // A JSON text with a container at its root suits older parsers and Qt's document type, so
    // wrap_scalar puts a scalar in a one-element array. Containers are written as they are.
    EXPECT_EQ(qvx_control_json_compact_bytes(QString("x"), wrap_scalar), QByteArray("[\"x\"]"));
    EXPECT_EQ(qvx_control_json_compact_bytes(QString("x"), bare_scalar), QByteArray("\"x\""));
    EXPECT_EQ(qvx_control_json_compact_bytes(QVariantMap(), bare_scalar), QByteArray("{}"));
    EXPECT_EQ(qvx_control_json_compact_bytes(QVariant(), wrap_scalar), QByteArray("[null]"));
    EXPECT_EQ(qvx_control_json_compact_bytes(QVariant(), bare_scalar), QByteArray("null"));
    // ["x"] takes 5 bytes and "x" takes 3, so the chosen scalar mode affects whether a value fits.
    // The limit itself is inclusive.
    EXPECT_TRUE(qvx_control_json_size_is_within(QString("x"), 5, wrap_scalar));
    EXPECT_FALSE(qvx_control_json_size_is_within(QString("x"), 4, wrap_scalar));
    EXPECT_TRUE(qvx_control_json_size_is_within(QString("x"), 3, bare_scalar));
    EXPECT_TRUE(is_encoded_json_size_within(QVariantMap(), 2));
    EXPECT_FALSE(is_encoded_json_size_within(QVariantMap(), 1));

    // {"s":"..."} is 8 bytes around the text.
    const QVariantMap exact{{"s", QString(65536 - 8, u'a')}};
    const QVariantMap over{{"s", QString(65537 - 8, u'a')}};
    EXPECT_TRUE(is_encoded_json_size_within(exact, 65536));
    EXPECT_FALSE(is_encoded_json_size_within(over, 65536));
}

TEST(control_values, json_values_by_hand_keep_large_integers_exact)
{
    // 2^53 is outside the exact range and is written as a decimal string, which keeps all its
    // digits. One less stays a number.
    EXPECT_EQ(control_json_value(9007199254740992LL), QJsonValue(QStringLiteral("9007199254740992")));
    EXPECT_EQ(control_json_value(9007199254740991LL), QJsonValue(qint64(9007199254740991LL)));
    // A null C string becomes an empty string, so callers need no check of their own and the field
    // keeps its type.
    EXPECT_EQ(control_json_value(static_cast<const char*>(nullptr)), QJsonValue(QString("")));
    // The mode decides what an invalid QVariant turns into. An empty QJsonDocument gives null even
    // when as_undefined is requested.
    EXPECT_TRUE(qvx_control_json_value(QVariant(), as_undefined).isUndefined());
    EXPECT_TRUE(qvx_control_json_value(QVariant(), as_null).isNull());
    EXPECT_TRUE(qvx_control_json_value(QVariant::fromValue(QJsonDocument()), as_undefined).isNull());
}

TEST(control_values, argument_text_is_checked_for_exact_integers_before_parsing)
{
    // The range test reads the raw text. Leading zeros do not hide a large integer, while numbers
    // with a fraction or exponent are left alone. Digits inside strings are skipped, also after an
    // escaped quote, so the scan must follow escapes to know where a string ends. Empty text
    // counts as no arguments.
    const struct {
        const char* text;
        bool ok;
        const char* error;
    } cases[] = {
        {R"({"n":9007199254740993})", false, "integer JSON number is outside exact range"},
        {R"({"n":-9007199254740993})", false, "integer JSON number is outside exact range"},
        {R"({"n":0009007199254740993})", false, "integer JSON number is outside exact range"},
        // Broken text whose integer is too large still fails on the integer, before the parser sees it.
        {R"({"n":9007199254740992)", false, "integer JSON number is outside exact range"},
        {R"({"n":9007199254740991})", true, ""},
        {R"({"n":9007199254740993.0})", true, ""},
        {R"({"n":1e300})", true, ""},
        {R"({"n":"9007199254740993"})", true, ""},
        {R"({"s":"a\"9007199254740993"})", true, ""},
        {"", true, ""},
        {"[]", false, "args JSON must be an object"},
    };
    for (const auto& c : cases) {
        // The preset entry shows that a failed parse leaves the caller's map untouched.
        QVariantMap arguments{{"kept", 1}};
        std::string error;
        EXPECT_EQ(parse_arguments_json(c.text, &arguments, &error), c.ok) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        if (!c.ok) {
            EXPECT_TRUE(arguments.contains("kept")) << c.text;
        }
    }
    std::string error;
    QVariantMap arguments;
    EXPECT_FALSE(parse_arguments_json("{", &arguments, &error));
    EXPECT_EQ(error.rfind("invalid args JSON: ", 0), 0u) << error;
    // Text after the prefix is required, so the parser's own explanation must reach the caller.
    EXPECT_GT(error.size(), std::string("invalid args JSON: ").size());
    ASSERT_TRUE(parse_arguments_json(R"({"a":[1,2]})", &arguments, &error));
    EXPECT_EQ(arguments.value("a").toList().size(), 2);

    // A whole-valued fraction beyond 2^53 stays the double it denotes instead of an inexact integer.
    ASSERT_TRUE(parse_arguments_json(R"({"n":9007199254740993.0,"l":[{"m":9009971211481822.2}],"i":3})",
                                     &arguments, &error));
    EXPECT_EQ(arguments.value("n").metaType().id(), QMetaType::Double);
    // 9007199254740993 lies halfway between two doubles and rounds to the even one,
    // 9007199254740992. The value keeps its Double type, so the integer range rule does not refuse
    // it below.
    EXPECT_EQ(arguments.value("n").toDouble(), 9007199254740992.0);
    EXPECT_EQ(arguments.value("l").toList().first().toMap().value("m").metaType().id(), QMetaType::Double);
    // Whole numbers written without a fraction still arrive as integers.
    EXPECT_EQ(arguments.value("i").metaType().id(), QMetaType::LongLong);
    EXPECT_TRUE(qvx_control_json_is_valid_payload(arguments));
}

TEST(control_values, json_bytes_accept_objects_arrays_and_scalar_roots_only_alone)
{
    const auto parse = [](const QByteArray& text, bool* ok) {
        return qvx_control_json_variant_from_bytes(reinterpret_cast<const unsigned char*>(text.constData()),
                                                   unsigned(text.size()), ok);
    };
    bool ok = false;
    // No bytes at all means an empty object and is a success, even with a null pointer.
    const QVariant empty = qvx_control_json_variant_from_bytes(nullptr, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(empty.metaType().id(), QMetaType::QVariantMap);
    EXPECT_EQ(parse("42", &ok).toInt(), 42);
    EXPECT_TRUE(ok);
    // A parsed null is a valid variant of type Nullptr, which keeps it apart from the invalid
    // variant returned on failure.
    EXPECT_EQ(parse("null", &ok).metaType().id(), QMetaType::Nullptr);
    EXPECT_TRUE(ok);
    // Merely putting brackets around the text would turn this into the valid array [1,2]. A scalar
    // root therefore has to be the single element.
    EXPECT_FALSE(parse("1,2", &ok).isValid());
    EXPECT_FALSE(ok);
    EXPECT_EQ(parse("[1]", &ok).toList().size(), 1);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(qvx_control_json_variant_from_bytes(nullptr, 3, &ok).isValid());
    EXPECT_FALSE(ok);
    const unsigned char byte = '1';
    // The length is 2^31, one more than a signed 32-bit int can hold, and just one byte exists
    // behind the pointer. It must be refused before any data is read.
    EXPECT_FALSE(qvx_control_json_variant_from_bytes(&byte, 0x80000000u, &ok).isValid());
    EXPECT_FALSE(ok);

    // The mode decides whether empty text stands for an empty object or is an error. An array is
    // refused even in the lenient mode.
    EXPECT_TRUE(qvx_control_json_object_from_string("", empty_is_object, &ok).isEmpty());
    EXPECT_TRUE(ok);
    qvx_control_json_object_from_string("", require_object, &ok);
    EXPECT_FALSE(ok);
    qvx_control_json_object_from_string("[1]", empty_is_object, &ok);
    EXPECT_FALSE(ok);
}

TEST(control_values, envelopes)
{
    // A success envelope has a payload key even without data, whereas a failure leaves out an
    // empty code and an invalid payload.
    EXPECT_EQ(envelope(QVX_control_result::success(QVariant())), R"({"ok":true,"payload":null})");
    EXPECT_EQ(envelope(QVX_control_result::failure(QStringLiteral("m"), QVariant())),
              R"({"error":"m","ok":false})");
    // The keys appear in alphabetical order because QJsonObject sorts them, so whole strings can
    // be compared.
    EXPECT_EQ(envelope(QVX_control_result::failure(QVX_control_error_code::bad_arguments, QStringLiteral("m"),
                                                   QVariantMap{{"d", 1}})),
              R"({"error":"m","error_code":"bad_arguments","ok":false,"payload":{"d":1}})");
    EXPECT_EQ(QString::fromStdString(ok_envelope_string(QJsonValue(3))), R"({"ok":true,"payload":3})");
    const QVX_control_result coded =
        instance_enumeration_failure(QVX_control_error_code::provider_error, "x");
    EXPECT_FALSE(coded.ok);
    EXPECT_EQ(coded.error_code, "provider_error");
    EXPECT_FALSE(coded.payload.isValid());
}
