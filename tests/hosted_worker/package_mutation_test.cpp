/*
 * Feeds randomly altered JSON to the manifest reader and the start envelope parser, and demands
 * either a listed error text with a blank result or a result that keeps its rules. Mutator takes a
 * valid base object, swaps, adds or removes members and elements, and at times damages the bytes
 * as well. Accepted manifests go on to the choice of execution mode under each mix of request,
 * trust and product default. Both tests collect the texts they saw and must end with the whole
 * list and at least one accepted input, so mutations that are too tame or too wild fail as well.
 */
#include "package_fixture.h"

#include "hosted_worker/qvx_execution_mode.h"
#include "hosted_worker/qvx_framework_capabilities.h"
#include "hosted_worker/qvx_start_envelope.h"
#include "tests/corvix/support/test_seed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace qvx::package_test {
namespace {

// Binding both ways: a text that is not listed stops the run, and a listed text that no mutation
// provokes fails the comparison at the end. The text for a file that cannot be opened is left out,
// as each round gives read() a manifest text.
const std::set<std::string> manifest_read_texts = {
    "qvx_package.json is not a JSON object",
    "runtime_controls schema must be an array",
    "framework.runtime_controls schema must be an array",
    "unsupported package schema_version",
    "package metadata is missing required identity fields",
    "framework.allowed_modes must be a non-empty string array",
    "framework.allowed_modes contains an invalid mode",
    "framework.default_mode is not allowed by the package",
    "framework.capabilities must be a string array",
    "framework.capabilities contains an invalid capability",
};

// Only membership is checked for these; no test here demands that each of them turns up. The first
// is not expected at all, since an accepted manifest has at least one allowed mode.
const std::set<std::string> mode_texts = {
    "package has no allowed execution modes",
    "requested execution mode is unknown",
    "requested execution mode is not allowed by package",
    "product policy does not trust in-process execution",
    "package default requires untrusted in-process execution",
    "package only allows untrusted in-process execution",
};

const std::set<std::string> envelope_texts = {
    "start envelope is not a JSON object",         "framework.session_id must be a decimal string",
    "product.payload must be an object",           "product.payload contains a reserved qvx. key",
    "product.payload must not contain session_id",
};

// Raw JSON, so that 1.0 stays apart from 1.
const char* const telling_values[] = {
    "null",
    "true",
    "0",
    "1",
    "1.0",
    "2",
    "-1",
    "4294967297",
    "1.5",
    "\"\"",
    "\"1\"",
    "\"007\"",
    "\"-1\"",
    "\" 1\"",
    "\"in_process\"",
    "\"isolated_process\"",
    "\"In_process\"",
    "\"wake\"",
    "\"Wake\"",
    "\"qvx.x\"",
    "[]",
    "{}",
    "[\"in_process\"]",
    "[\"isolated_process\",\"in_process\"]",
    "[\"wake\",\"remote_ui\"]",
    "[\"wake\",1]",
    "[{\"qvx.a\":1}]",
    "{\"session_id\":\"1\"}",
    "{\"qvx.k\":[]}",
    "[[{\"session_id\":2}]]",
};

// Member names from both kinds of document, with near misses among them: QVX.a differs from the
// reserved prefix in letter case and qvx lacks its dot. They go into whichever object the walk
// stops at, so a real name also lands at the wrong depth.
const char* const telling_keys[] = {
    "schema_version",   "plugin",     "id",        "name",          "version",      "description",
    "product",          "family",     "framework", "allowed_modes", "default_mode", "capabilities",
    "runtime_controls", "session_id", "payload",   "qvx.a",         "QVX.a",        "qvx",
    "ui_bridge_name",   "other",
};

// Changes a JSON document in place a few times, then now and then its bytes too.
class Mutator {
public:
    // Keeps a reference, so the generator must outlive the Mutator. The manifest test draws from
    // the same generator to pick its base, which leaves one sequence for one seed.
    explicit Mutator(std::mt19937_64& random) : random(random) {}

    // Edits the tree first and the text afterwards. Telling values travel through the tree as
    // placeholder strings, because a QJsonValue would not keep 1.0 apart from 1. If 1.0 is the
    // first value picked, the tree holds the string @@0@@, and after serialising, that string and
    // its quotes are replaced by a bare 1.0.
    QByteArray mutate(const QJsonObject& base)
    {
        raw_values.clear();
        QJsonValue root = base;
        // One to three edits, each starting at the root again, so a later one can undo an earlier
        // one. A raw value whose placeholder got lost that way stays in the list, and its
        // replacement finds nothing.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < edits; ++i)
            root = changed(root);
        // A QJsonDocument takes only an object or an array as its root. A root of another kind is
        // a placeholder string here, with nothing in it to escape, so quotes put on by hand are
        // enough.
        QByteArray text = root.isObject()  ? QJsonDocument(root.toObject()).toJson(QJsonDocument::Compact)
                          : root.isArray() ? QJsonDocument(root.toArray()).toJson(QJsonDocument::Compact)
                                           : QByteArray("\"" + root.toString().toLatin1() + "\"");
        for (std::size_t i = 0; i < raw_values.size(); ++i)
            text.replace(QByteArray("\"" + placeholder(i) + "\""), raw_values[i]);
        // Comes after the placeholders are resolved. Done earlier, the damage could hit a
        // placeholder, which would then no longer be found and would stay in the text.
        if (random() % 4 == 0)
            change_bytes(text);
        return text;
    }

private:
    static QByteArray placeholder(std::size_t index)
    {
        return QByteArray("@@" + QByteArray::number(qulonglong(index)) + "@@");
    }

    template <typename T, std::size_t N> const T& pick(const T (&list)[N]) { return list[random() % N]; }

    QJsonValue telling_value()
    {
        // Stored first, so that size() - 1 in the next line is the index of this very value.
        raw_values.push_back(pick(telling_values));
        return QString::fromLatin1(placeholder(raw_values.size() - 1));
    }

    // Gives back a changed copy. With a chance of two in three it goes down into a random child of
    // a non-empty object or array, otherwise it removes, adds or replaces at this level. Qt's JSON
    // containers are values, so a changed child takes effect only once it is put back into its
    // parent, level by level up to the root.
    QJsonValue changed(const QJsonValue& value)
    {
        const bool descend = random() % 3 != 0;
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            const QStringList keys = object.keys();
            if (descend && !keys.isEmpty()) {
                const QString key = keys[static_cast<int>(random() % keys.size())];
                object.insert(key, changed(object.value(key)));
                return object;
            }
            switch (random() % 3) {
            case 0:
                // An empty object has nothing to remove and stays as it is; random() % 0 would be
                // undefined.
                if (!keys.isEmpty())
                    object.remove(keys[static_cast<int>(random() % keys.size())]);
                return object;
            case 1:
                // insert overwrites a key that is already there, so this also gives known members
                // a value of the wrong kind.
                object.insert(QString::fromLatin1(pick(telling_keys)), telling_value());
                return object;
            default:
                return telling_value();
            }
        }
        if (value.isArray()) {
            QJsonArray array = value.toArray();
            if (descend && !array.isEmpty()) {
                const auto at = static_cast<qsizetype>(random() % array.size());
                array.replace(at, changed(array.at(at)));
                return array;
            }
            switch (random() % 3) {
            case 0:
                if (!array.isEmpty())
                    array.removeAt(static_cast<qsizetype>(random() % array.size()));
                return array;
            case 1:
                array.append(telling_value());
                return array;
            default:
                return telling_value();
            }
        }
        return telling_value();
    }

    // The result can still be valid JSON, so the callers must not count on a refusal: flipping the
    // lowest bit turns the digit 1 into 0.
    void change_bytes(QByteArray& text)
    {
        const auto at = static_cast<qsizetype>(text.isEmpty() ? 0 : random() % text.size());
        switch (random() % 4) {
        case 0:
            if (!text.isEmpty())
                text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
            break;
        case 1:
            text.truncate(at);
            break;
        case 2:
            // The count may reach past the end; QByteArray::remove then just cuts the text off at
            // that position.
            text.remove(at, static_cast<qsizetype>(1 + random() % 4));
            break;
        default:
            // The byte 0x80 on its own is a stray continuation byte in UTF-8, so bad encoding is
            // tried beside bad syntax. pick returns a reference into the temporary list, which
            // lives until insert is done.
            text.insert(at, pick({"{", "}", "[", "]", ",", ":", "\"", "\\", "\x80", "0", " "}));
            break;
        }
    }

    std::mt19937_64& random;
    std::vector<QByteArray> raw_values;
};

// Searches at every depth. A scalar turns into an empty object through toObject() and so ends the
// recursion with false. The dot belongs to the prefix, so qvx_on_stop, which the base payload
// contains, is not reserved.
bool has_reserved_key(const QJsonValue& value)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(),
                           [](const QJsonValue& e) { return has_reserved_key(e); });
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1StringView("qvx.")) || it.key() == QLatin1StringView("session_id") ||
            has_reserved_key(it.value()))
            return true;
    }
    return false;
}

void expect_sound_metadata(const Qvx_package_metadata& metadata)
{
    EXPECT_EQ(metadata.schema_version, 1);
    EXPECT_FALSE(metadata.id.isEmpty() || metadata.name.isEmpty() || metadata.version.isEmpty() ||
                 metadata.family.isEmpty());
    EXPECT_FALSE(metadata.allowed_modes.isEmpty());
    for (const QString& mode : metadata.allowed_modes)
        EXPECT_TRUE(mode == "in_process" || mode == "isolated_process") << mode.toStdString();
    // An empty default_mode means that none was given, so only a non-empty one has to be found
    // among the allowed modes.
    EXPECT_TRUE(metadata.default_mode.isEmpty() || metadata.allowed_modes.contains(metadata.default_mode));
    for (const QString& name : metadata.capabilities)
        EXPECT_NE(qvx_framework_capability_bit(name), 0u) << name.toStdString();
}

// Whatever is chosen for a package that was read is allowed by it, and in-process only with trust.
void expect_sound_selections(const Qvx_package_metadata& metadata)
{
    using Mode = Qvx_worker_execution_mode;
    using Request = Qvx_worker_execution_mode_request;
    // Four requests, two trust settings and two product defaults make 16 calls for each accepted
    // manifest.
    for (const Request request :
         {Request::package_default, Request::in_process, Request::isolated_process, Request::unknown}) {
        for (const bool trusted : {false, true}) {
            for (const Mode product_default : {Mode::in_process, Mode::isolated_process}) {
                const Qvx_execution_mode_result result =
                    select_qvx_execution_mode(metadata, request, trusted, product_default);
                if (!result.ok) {
                    EXPECT_EQ(mode_texts.count(result.error.toStdString()), 1u) << result.error.toStdString();
                    // A refusal must not carry a mode that a caller could go on to use.
                    EXPECT_EQ(result.mode, Mode::none);
                    continue;
                }
                EXPECT_TRUE(metadata.allowed_modes.contains(qvx_execution_mode_to_string(result.mode)));
                EXPECT_TRUE(trusted || result.mode == Mode::isolated_process);
            }
        }
    }
}

}

// CORVIX_TEST_SEED repeats a run.
TEST(hosted_worker_package_mutation, mutated_manifests_give_only_the_read_texts)
{
    std::mt19937_64 random(corvix::test::announced_test_seed());
    Mutator mutator(random);
    // Fills the optional framework members, so that edits can start from good values there and
    // need not create the member first. The framework object is a copy and has to be inserted
    // again to count.
    const QJsonObject full = [] {
        QJsonObject manifest = valid_manifest();
        QJsonObject framework = manifest.value("framework").toObject();
        framework.insert("default_mode", "in_process");
        framework.insert("capabilities", QJsonArray{"wake", "remote_ui"});
        framework.insert("runtime_controls", QJsonArray{QJsonObject{{"id", "speed"}}});
        manifest.insert("framework", framework);
        return manifest;
    }();
    const QJsonObject bases[] = {valid_manifest(), full};
    // One directory serves all rounds, so each read() has to put its manifest in place of the one
    // before.
    Package_directory package;
    std::set<std::string> seen;
    int accepted = 0;
    for (int i = 0; i < 6000; ++i) {
        const QByteArray text = mutator.mutate(bases[random() % std::size(bases)]);
        const Qvx_package_result result = package.read(text);
        if (!result.ok) {
            ASSERT_EQ(manifest_read_texts.count(result.error.toStdString()), 1u)
                << result.error.toStdString() << " for " << text.toStdString();
            EXPECT_EQ(result.metadata.schema_version, 0);
            EXPECT_TRUE(result.metadata.id.isEmpty() && result.metadata.allowed_modes.isEmpty());
            seen.insert(result.error.toStdString());
            continue;
        }
        ++accepted;
        SCOPED_TRACE(text.toStdString());
        expect_sound_metadata(result.metadata);
        expect_sound_selections(result.metadata);
    }
    // Without an accepted manifest the two soundness checks above would never have run.
    EXPECT_GT(accepted, 0);
    // The mutations reach every check.
    EXPECT_EQ(seen, manifest_read_texts);
}

// CORVIX_TEST_SEED repeats a run.
TEST(hosted_worker_package_mutation, mutated_envelopes_give_only_the_parser_texts)
{
    std::mt19937_64 random(corvix::test::announced_test_seed());
    Mutator mutator(random);
    // An accepted envelope close to the rules: session_id is a string of digits, qvx_on_stop
    // begins almost like a reserved key, and the payload nests objects and arrays, so a reserved
    // key can be planted deep inside.
    const QJsonObject base{
        {"framework", QJsonObject{{"session_id", "42"},
                                  {"ui_bridge_name", "ui_bridge"},
                                  {"event_bridge_name", "event_bridge"},
                                  {"provider_bridge_name", "qvx_provider_bridge_1"},
                                  {"provider_bridge_token", QString(64, u'a')}}},
        {"product",
         QJsonObject{{"name", "hosted_worker"},
                     {"payload", QJsonObject{{"journal", "/tmp/j"},
                                             {"results", QJsonObject{{"qvx_on_stop", QJsonArray{0, 2}}}},
                                             {"list", QJsonArray{1, "two", QJsonObject{{"three", 3}}}}}}}},
    };
    std::set<std::string> seen;
    int accepted = 0;
    for (int i = 0; i < 60000; ++i) {
        const QByteArray text = mutator.mutate(base);
        const Qvx_start_envelope_result result = parse_qvx_start_envelope(text);
        if (!result.ok) {
            ASSERT_EQ(envelope_texts.count(result.error.toStdString()), 1u)
                << result.error.toStdString() << " for " << text.toStdString();
            EXPECT_TRUE(result.envelope.session_id.isEmpty() && result.envelope.payload_json.isEmpty());
            seen.insert(result.error.toStdString());
            continue;
        }
        ++accepted;
        SCOPED_TRACE(text.toStdString());
        const QString& session_id = result.envelope.session_id;
        EXPECT_FALSE(session_id.isEmpty());
        // all_of is true for an empty text, so the check above is needed too. Only ASCII digits
        // pass; QChar::isDigit would also take digits of other scripts.
        EXPECT_TRUE(std::all_of(session_id.begin(), session_id.end(),
                                [](QChar c) { return c >= u'0' && c <= u'9'; }));
        const QByteArray& payload = result.envelope.payload_json;
        // Plug-ins get the payload as a char pointer in qvx_create_params_t, where a zero byte
        // would end it early.
        EXPECT_FALSE(payload.contains('\0'));
        QJsonParseError parse_error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &parse_error);
        ASSERT_EQ(parse_error.error, QJsonParseError::NoError);
        ASSERT_TRUE(document.isObject());
        // Parsing and writing again must give the same bytes, so the payload is already in Qt's
        // compact form, without spare white space.
        EXPECT_EQ(document.toJson(QJsonDocument::Compact), payload);
        EXPECT_FALSE(has_reserved_key(document.object()));
    }
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(seen, envelope_texts);
}

}
