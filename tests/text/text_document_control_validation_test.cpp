/*
 * Checks which text-document control calls the argument schema accepts, what it hands back for
 * them, and which code and message a refusal carries. A table of calls drives one test through the
 * validator row by row, and further tests look at the normalised payload, the size limits on
 * arguments and replies, the fixed failures and the exported class description. Calls go in as an
 * action name and a map and come out as a result value, with no document opened along the way. The
 * tests share only small value-building helpers and no state, so they can run in any order.
 */
#include "control/control_json.h"
#include "text/qvx_text_document_control_schema.h"

#include <QDir>
#include <QSize>
#include <QVariantList>

#include <gtest/gtest.h>

namespace {

using qvx::QVX_control_result;

// Builds a content token that the table expects to be accepted as it stands. The parameters are
// QVariant rather than QString so that a row can put in a wrong type: token(1, "2") makes the
// binding revision a number, which must be refused.
QVariantMap token(const QVariant& binding = QStringLiteral("1"),
                  const QVariant& content = QStringLiteral("2"))
{
    return {{QStringLiteral("binding_revision"), binding}, {QStringLiteral("content_revision"), content}};
}

// Gathers the pairs into a map. A key given twice keeps its last value, and the order of the pairs
// is lost because the map sorts by key, so no row can test argument order.
QVariantMap args(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto& [key, value] : entries)
        map.insert(key, value);
    return map;
}

// Puts the name directly under the file system root, so the path is absolute on platforms with
// drive letters too. The name must not start with a slash of its own. Nothing here creates the
// file; the rows that use it are about the form of the path.
QString absolute(const QString& name)
{
    return QDir::rootPath() + name;
}

// One call and its expected verdict. The code does double duty: it is compared with the result's
// error code, and its being empty or not says whether the call must succeed.
struct Case {
    const char* what;
    QString action;
    QVariantMap arguments;
    const char* code; // empty: accepted
};

// One row per rule: the message never names the key, so only the code tells the rows apart.
std::vector<Case> cases()
{
    // Stands in rows that need a well-formed handle. No document is opened for it, yet rows using
    // it expect acceptance, so validation must not depend on the handle leading to a document.
    const QString h = QStringLiteral("handle:1");
    // These two sit on either side of the length bound on handles: 128 characters pass and 129 are
    // refused.
    const QString handle128(128, QLatin1Char('h'));
    const QString handle129(129, QLatin1Char('h'));
    // One character that takes two bytes in UTF-8, which shows that the bound on a source counts
    // bytes: 2048 of them make 4096 bytes and pass, while 2049 make 4098 bytes and are refused
    // although the character count is far lower.
    const QString two_byte = QString::fromUtf8("\xc3\xa9");
    // A refused row should break one rule only, since the shared code cannot say which rule fired.
    // That is why "+5" and "5 " come with a token: a non-zero offset without one is refused
    // anyway, and the row would then pass even if signs and spaces were let through. The large
    // numbers are edges: 18446744073709551615 is the highest unsigned 64-bit value and 2147483647
    // the highest signed 32-bit one. Bookmark rows allow one address at a time; a token goes with
    // a handle, and an annotation revision with removal by path or identity.
    return {
        {"action names are case-sensitive", "List_documents", {}, "unknown_action"},
        {"an unknown action", "open_document", {}, "unknown_action"},
        {"replace_source is known though unpublished", "replace_source",
         args({{"document_handle", h}, {"expected_content_token", token()}, {"source", ""}}), ""},
        {"an empty list_documents", "list_documents", {}, ""},
        {"a key outside the action's set", "list_documents", args({{"document_handle", h}}), "bad_arguments"},
        {"a non-JSON value", "list_documents", args({{"limit", QVariant::fromValue(QSize(1, 1))}}),
         "bad_arguments"},
        {"limit 64.0", "list_documents", args({{"limit", 64.0}}), ""},
        {"limit 1", "list_bookmarks", args({{"limit", 1}}), ""},
        {"limit 0", "list_documents", args({{"limit", 0}}), "bad_arguments"},
        {"limit 65", "list_documents", args({{"limit", 65}}), "bad_arguments"},
        {"limit 3.5", "list_documents", args({{"limit", 3.5}}), "bad_arguments"},
        {"limit as a string", "list_documents", args({{"limit", "5"}}), "bad_arguments"},
        {"limit as a boolean", "list_documents", args({{"limit", true}}), "bad_arguments"},
        {"an empty cursor", "list_bookmarks", args({{"cursor", ""}}), ""},
        {"a cursor of 32768 characters", "list_documents", args({{"cursor", QString(32768, 'c')}}), ""},
        {"a cursor of 32769 characters", "list_bookmarks", args({{"cursor", QString(32769, 'c')}}),
         "bad_arguments"},
        {"a cursor as a number", "list_documents", args({{"cursor", 5}}), "bad_arguments"},
        {"read_source with only a handle", "read_source", args({{"document_handle", h}}), ""},
        {"read_source without a handle", "read_source", {}, "bad_arguments"},
        {"a byte offset 00", "read_source", args({{"document_handle", h}, {"byte_offset", "00"}}),
         "bad_arguments"},
        {"a byte offset with a plus sign", "read_source",
         args({{"document_handle", h}, {"byte_offset", "+5"}, {"expected_content_token", token()}}),
         "bad_arguments"},
        {"a byte offset with a trailing space", "read_source",
         args({{"document_handle", h}, {"byte_offset", "5 "}, {"expected_content_token", token()}}),
         "bad_arguments"},
        {"a byte offset as a number", "read_source",
         args({{"document_handle", h}, {"byte_offset", 5}, {"expected_content_token", token()}}),
         "bad_arguments"},
        {"the largest byte offset", "read_source",
         args({{"document_handle", h},
               {"byte_offset", "18446744073709551615"},
               {"expected_content_token", token()}}),
         ""},
        {"one past the largest byte offset", "read_source",
         args({{"document_handle", h},
               {"byte_offset", "18446744073709551616"},
               {"expected_content_token", token()}}),
         "bad_arguments"},
        {"a 21-digit byte offset", "read_source",
         args({{"document_handle", h},
               {"byte_offset", QString(21, '1')},
               {"expected_content_token", token()}}),
         "bad_arguments"},
        {"a non-zero byte offset without a token", "read_source",
         args({{"document_handle", h}, {"byte_offset", "5"}}), "bad_arguments"},
        {"a non-zero byte offset with a token", "read_source",
         args({{"document_handle", h}, {"byte_offset", "5"}, {"expected_content_token", token()}}), ""},
        {"max_bytes 3", "read_source", args({{"document_handle", h}, {"max_bytes", 3}}), "bad_arguments"},
        {"max_bytes 4", "read_source", args({{"document_handle", h}, {"max_bytes", 4}}), ""},
        {"max_bytes 4096", "read_source", args({{"document_handle", h}, {"max_bytes", 4096}}), ""},
        {"max_bytes 4097", "read_source", args({{"document_handle", h}, {"max_bytes", 4097}}),
         "bad_arguments"},
        {"a handle of 128 characters", "read_source", args({{"document_handle", handle128}}), ""},
        {"a handle of 129 characters", "read_source", args({{"document_handle", handle129}}),
         "bad_arguments"},
        {"an empty handle", "read_source", args({{"document_handle", ""}}), "bad_arguments"},
        {"an empty identity", "list_bookmarks", args({{"identity", ""}}), "bad_arguments"},
        {"a token with a third key", "read_source",
         args({{"document_handle", h},
               {"expected_content_token",
                QVariantMap{{"binding_revision", "1"}, {"content_revision", "2"}, {"x", "3"}}}}),
         "bad_arguments"},
        {"a token missing a key", "read_source",
         args({{"document_handle", h}, {"expected_content_token", QVariantMap{{"binding_revision", "1"}}}}),
         "bad_arguments"},
        {"a token revision as a number", "read_source",
         args({{"document_handle", h}, {"expected_content_token", token(1, "2")}}), "bad_arguments"},
        {"a token revision 0", "read_source",
         args({{"document_handle", h}, {"expected_content_token", token("0", "0")}}), ""},
        {"list_bookmarks by handle and identity", "list_bookmarks",
         args({{"document_handle", h}, {"identity", "file:/a"}}), "bad_arguments"},
        {"list_bookmarks by identity", "list_bookmarks", args({{"identity", "file:/a"}}), ""},
        {"add_bookmark by a relative path", "add_bookmark", args({{"path", "notes.txt"}, {"line", 1}}),
         "bad_arguments"},
        {"add_bookmark by an absolute path", "add_bookmark",
         args({{"path", absolute("notes.txt")}, {"line", 1}}), ""},
        {"add_bookmark by path and identity", "add_bookmark",
         args({{"path", absolute("notes.txt")}, {"identity", "file:/a"}, {"line", 1}}), "bad_arguments"},
        {"add_bookmark without an address", "add_bookmark", args({{"line", 1}}), "bad_arguments"},
        {"add_bookmark by handle without a token", "add_bookmark",
         args({{"document_handle", h}, {"line", 1}}), "bad_arguments"},
        {"add_bookmark by handle with a token", "add_bookmark",
         args({{"document_handle", h}, {"expected_content_token", token()}, {"line", 1}}), ""},
        {"add_bookmark by identity with a token", "add_bookmark",
         args({{"identity", "file:/a"}, {"expected_content_token", token()}, {"line", 1}}), "bad_arguments"},
        {"add_bookmark without a line", "add_bookmark", args({{"identity", "file:/a"}}), "bad_arguments"},
        {"add_bookmark line 0", "add_bookmark", args({{"identity", "file:/a"}, {"line", 0}}),
         "bad_arguments"},
        {"add_bookmark line 2147483647", "add_bookmark",
         args({{"identity", "file:/a"}, {"line", 2147483647LL}}), ""},
        {"add_bookmark line 2147483648", "add_bookmark",
         args({{"identity", "file:/a"}, {"line", 2147483648LL}}), "bad_arguments"},
        {"add_bookmark with an annotation revision", "add_bookmark",
         args({{"identity", "file:/a"}, {"line", 1}, {"expected_annotation_revision", "1"}}),
         "bad_arguments"},
        {"remove_bookmark by identity without a revision", "remove_bookmark",
         args({{"identity", "file:/a"}, {"line", 1}}), "bad_arguments"},
        {"remove_bookmark by identity with revision 0", "remove_bookmark",
         args({{"identity", "file:/a"}, {"line", 1}, {"expected_annotation_revision", "0"}}),
         "bad_arguments"},
        {"remove_bookmark by identity with a positive revision", "remove_bookmark",
         args({{"identity", "file:/a"}, {"line", 1}, {"expected_annotation_revision", "7"}}), ""},
        {"remove_bookmark by path with a positive revision", "remove_bookmark",
         args({{"path", absolute("a")}, {"line", 1}, {"expected_annotation_revision", "7"}}), ""},
        {"remove_bookmark by handle with a revision", "remove_bookmark",
         args({{"document_handle", h},
               {"expected_content_token", token()},
               {"line", 1},
               {"expected_annotation_revision", "7"}}),
         "bad_arguments"},
        {"remove_bookmark by handle with a token", "remove_bookmark",
         args({{"document_handle", h}, {"expected_content_token", token()}, {"line", 1}}), ""},
        {"replace_source without a token", "replace_source", args({{"document_handle", h}, {"source", ""}}),
         "bad_arguments"},
        {"replace_source without a source", "replace_source",
         args({{"document_handle", h}, {"expected_content_token", token()}}), "bad_arguments"},
        {"replace_source with a byte offset only", "replace_source",
         args({{"document_handle", h},
               {"expected_content_token", token()},
               {"source", "x"},
               {"byte_offset", "0"}}),
         "bad_arguments"},
        {"replace_source with a range", "replace_source",
         args({{"document_handle", h},
               {"expected_content_token", token()},
               {"source", "x"},
               {"byte_offset", "0"},
               {"delete_bytes", "3"}}),
         ""},
        {"replace_source with 2048 two-byte characters", "replace_source",
         args({{"document_handle", h},
               {"expected_content_token", token()},
               {"source", two_byte.repeated(2048)}}),
         ""},
        {"replace_source with 2049 two-byte characters", "replace_source",
         args({{"document_handle", h},
               {"expected_content_token", token()},
               {"source", two_byte.repeated(2049)}}),
         "bad_arguments"},
        {"replace_source with a numeric source", "replace_source",
         args({{"document_handle", h}, {"expected_content_token", token()}, {"source", 5}}), "bad_arguments"},
    };
}

// Runs the table through the validator. The checks are EXPECT, not ASSERT, so a failing row does
// not hide the ones after it, and the row's description is printed to tell which one failed.
TEST(Text_document_control_validation, each_rule_accepts_or_refuses_with_its_code)
{
    // The loop keeps the vector returned by cases() alive until it ends, so the reference to the
    // row stays valid in the body.
    for (const Case& c : cases()) {
        const QVX_control_result result = qvx::qvx_validate_text_document_control_call(c.action, c.arguments);
        const QString code = QString::fromLatin1(c.code);
        EXPECT_EQ(result.ok, code.isEmpty()) << c.what;
        // This holds for accepted rows as well: their error code must be empty, not merely
        // ignored.
        EXPECT_EQ(result.error_code, code) << c.what;
        if (code == QLatin1String("bad_arguments")) {
            EXPECT_EQ(result.message, "Arguments do not match the text-document action schema.") << c.what;
        }
        if (code == QLatin1String("unknown_action")) {
            EXPECT_EQ(result.message, "Unknown text-document action.") << c.what;
        }
        // A refusal must not hand back partly normalised arguments. An empty map would fail here
        // too, because a QVariant holding a map is not null.
        if (!result.ok) {
            EXPECT_TRUE(result.payload.isNull()) << c.what;
        }
    }
}

// An accepted call returns its arguments with the missing defaults filled in. Whole maps are
// compared, so an extra or lost key is noticed as well as a wrong value.
TEST(Text_document_control_validation, defaults_are_added_and_nothing_else_changes)
{
    const QVX_control_result listing = qvx::qvx_validate_text_document_control_call("list_documents", {});
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.payload.toMap(), (QVariantMap{{"limit", 32}}));
    // The type needs its own check because QVariant compares numbers by value: 32 as an int equals
    // 32.0 as a double, so the map comparison above would not notice a change of type.
    EXPECT_EQ(listing.payload.toMap().value("limit").metaType().id(), QMetaType::Int);

    // The empty cursor must come back as given. Dropping it as if it were absent would break the
    // comparison below, where only the limit is new.
    const QVariantMap bookmarks{{"cursor", ""}, {"identity", "file:/a"}};
    const QVX_control_result listed =
        qvx::qvx_validate_text_document_control_call("list_bookmarks", bookmarks);
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.payload.toMap(), (QVariantMap{{"cursor", ""}, {"identity", "file:/a"}, {"limit", 32}}));

    // With only a handle given, both defaults are added. The default offset is zero, so the call
    // needs no content token, unlike one with an offset of "5".
    const QVX_control_result read =
        qvx::qvx_validate_text_document_control_call("read_source", {{"document_handle", "h:1"}});
    ASSERT_TRUE(read.ok);
    const QVariantMap normalised = read.payload.toMap();
    EXPECT_EQ(normalised,
              (QVariantMap{{"document_handle", "h:1"}, {"byte_offset", "0"}, {"max_bytes", 4096}}));
    // Offsets travel as decimal strings because they reach up to 18446744073709551615, which a
    // double cannot hold exactly. The default has to follow the same form as a given value.
    EXPECT_EQ(normalised.value("byte_offset").metaType().id(), QMetaType::QString);
    EXPECT_EQ(normalised.value("max_bytes").metaType().id(), QMetaType::Int);

    // Given values are kept as given, 64.0 stays a double.
    const QVX_control_result given =
        qvx::qvx_validate_text_document_control_call("list_documents", {{"limit", 64.0}});
    ASSERT_TRUE(given.ok);
    EXPECT_EQ(given.payload.toMap().value("limit").metaType().id(), QMetaType::Double);

    // This action gets no defaults: the byte range is left out here and must stay out of the
    // payload instead of being filled with zeros.
    const QVariantMap edit{{"document_handle", "h:1"}, {"expected_content_token", token()}, {"source", "x"}};
    // No separate check of the ok flag is needed, as a refused call has a null payload, which
    // turns into an empty map and differs from the edit.
    EXPECT_EQ(qvx::qvx_validate_text_document_control_call("replace_source", edit).payload.toMap(), edit);
}

// The limit on the whole map comes on top of the limits on single values. The lengths are chosen
// so that the accepted and the refused call differ in nothing but size.
TEST(Text_document_control_validation, argument_maps_over_65536_bytes_are_refused_whatever_their_keys)
{
    // Each value keeps its own bound; only the two together pass the limit on the whole map.
    const QVariantMap within{{"cursor", QString(32700, 'c')}, {"identity", QString(32700, 'i')}};
    EXPECT_TRUE(qvx::qvx_validate_text_document_control_call("list_bookmarks", within).ok);
    // The first map holds 65400 characters in its values, leaving 136 bytes for keys and
    // punctuation. Here the values alone make 2 * 32768 = 65536 bytes, so the keys push the map
    // over. A cursor of 32768 characters is accepted on its own in the table, so its length is not
    // what is refused.
    const QVariantMap over{{"cursor", QString(32768, 'c')}, {"identity", QString(32768, 'i')}};
    EXPECT_EQ(qvx::qvx_validate_text_document_control_call("list_bookmarks", over).error_code,
              "bad_arguments");
    // The action name is still judged first.
    EXPECT_EQ(qvx::qvx_validate_text_document_control_call("nope", over).error_code, "unknown_action");
}

// Builds one reply that is exactly as long as allowed and one that is a byte longer, to catch a
// bound that is off by one in either direction.
TEST(Text_document_control_validation, the_reply_bound_is_inclusive_at_32768_bytes)
{
    // The letter must be plain ASCII that JSON does not escape. Each one then adds exactly one
    // byte to the envelope, which the subtraction below relies on.
    const auto with_source = [](qsizetype length) {
        return QVX_control_result::success(QVariantMap{{"s", QString(length, 'a')}});
    };
    // {"ok":true,"payload":{"s":"..."}}
    const qsizetype overhead =
        qsizetype(qvx::remote_control_internal::result_envelope_string(with_source(0)).size());
    // With the layout shown above, an empty string gives an envelope of 30 bytes, so this one
    // holds 32738 letters. The overhead is measured instead of written down, so the test follows a
    // change of the envelope's layout.
    const QVX_control_result exact = with_source(32768 - overhead);
    // Proves that the reply really lies on the boundary. If the length were off, the two checks
    // that follow would say nothing about the bound being inclusive, so the test stops here.
    ASSERT_EQ(qvx::remote_control_internal::result_envelope_string(exact).size(), 32768u);
    EXPECT_TRUE(qvx::qvx_text_document_control_result_fits(exact));
    EXPECT_FALSE(qvx::qvx_text_document_control_result_fits(with_source(32769 - overhead)));
}

// Both functions take no arguments, so their results cannot depend on a call. Codes and messages
// are compared with literals, and a change of wording has to be made here as well.
TEST(Text_document_control_validation, canned_failures_carry_literal_codes)
{
    const QVX_control_result unavailable = qvx::qvx_text_document_control_unavailable();
    EXPECT_FALSE(unavailable.ok);
    EXPECT_EQ(unavailable.error_code, "unavailable");
    EXPECT_EQ(unavailable.message, "Text-document control is unavailable.");
    EXPECT_TRUE(unavailable.payload.isNull());
    const QVX_control_result expired = qvx::qvx_text_document_control_expired();
    EXPECT_EQ(expired.error_code, "deadline_expired");
    EXPECT_EQ(expired.message, "Request deadline expired.");
    EXPECT_TRUE(expired.payload.isNull());
}

// Compares the published description with the rules the validator enforces. The action
// replace_source is accepted by the validator but must not appear in the export.
TEST(Text_document_control_validation, the_class_declares_five_actions_without_replace_source)
{
    const qvx::QVX_control_provider_class_export exported = qvx::qvx_text_document_control_export();
    EXPECT_EQ(exported.descriptor.id, "qvx.text_document");
    EXPECT_EQ(exported.descriptor.label, "Text documents");
    EXPECT_EQ(exported.descriptor.category, "editor");
    EXPECT_FALSE(exported.enumerable_instances);
    EXPECT_TRUE(exported.state_providers.isEmpty());
    ASSERT_EQ(exported.descriptor.usage.size(), 2);
    QStringList names;
    for (const qvx::QVX_control_action_descriptor& action : exported.actions) {
        names.append(action.name);
        EXPECT_EQ(action.target, qvx::QVX_control_target_scope::class_scope);
        EXPECT_TRUE(action.label.isEmpty());
        // Tells clients what the validator enforces: a key outside the action's set is refused.
        EXPECT_EQ(action.argument_schema.value("additionalProperties"), false);
    }
    // The order counts as well as the names, because the checks below pick actions by position: 0
    // is list_documents, 1 is read_source and 3 is add_bookmark. An action inserted before them
    // shifts those positions.
    EXPECT_EQ(names, (QStringList{"list_documents", "read_source", "list_bookmarks", "add_bookmark",
                                  "remove_bookmark"}));
    const QVariantMap read = exported.actions.at(1).argument_schema;
    // Agrees with the table, where read_source passes with only a handle and fails without one.
    EXPECT_EQ(read.value("required").toStringList(), QStringList{"document_handle"});
    // This local map hides the token() helper for the rest of the test.
    const QVariantMap token = read.value("properties").toMap().value("expected_content_token").toMap();
    EXPECT_EQ(token.value("type"), "object");
    EXPECT_EQ(token.value("required").toStringList(), (QStringList{"binding_revision", "content_revision"}));
    const QVariantMap limit =
        exported.actions.at(0).argument_schema.value("properties").toMap().value("limit").toMap();
    // The same bounds as in the table, where limits of 0 and 65 are refused. Published schema and
    // validator have to be changed together.
    EXPECT_EQ(limit.value("minimum"), 1);
    EXPECT_EQ(limit.value("maximum"), 64);
    EXPECT_EQ(exported.actions.at(3).side_effect, "annotation_only");
    EXPECT_EQ(exported.actions.at(0).side_effect, "read_only");
}

}
