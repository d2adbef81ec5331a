/*
 * Pins down what reading a package's qvx_package.json gives: a filled record for a good manifest,
 * and an exact error text with a blank record for a bad one. Most cases take valid_manifest(), let
 * edited() apply a few pairs of member path and raw JSON, and hand the text to
 * Package_directory::read, whose result carries ok, error and metadata. Places where no manifest
 * can be opened go to read_qvx_package directly. The last test ties capability names to their bits
 * and feeds it a list that came through the reader. The table-driven cases use a new directory
 * each, so no manifest reaches the next case.
 */
#include "package_fixture.h"

#include "hosted_worker/qvx_framework_capabilities.h"
#include "hosted_worker/qvx_package_manifest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

namespace qvx::package_test {
namespace {

// One bad manifest and the full error text it must give. An empty edits list does not mean the
// unchanged manifest: the loop then reads the bare array [] instead, so such a row can only expect
// the text for a root that is no object.
struct Read_case {
    const char* name;
    std::vector<Edit> edits;
    const char* error;
};

// Goes through the fields one by one, so a reader that fails halfway and hands back what it had
// parsed so far is caught. A field added to the record needs a line here too, or leftovers in it
// go unnoticed.
void expect_empty(const Qvx_package_metadata& metadata)
{
    EXPECT_EQ(metadata.schema_version, 0);
    EXPECT_TRUE(metadata.id.isEmpty() && metadata.name.isEmpty() && metadata.version.isEmpty());
    EXPECT_TRUE(metadata.description.isEmpty() && metadata.family.isEmpty() &&
                metadata.default_mode.isEmpty());
    EXPECT_TRUE(metadata.allowed_modes.isEmpty() && metadata.capabilities.isEmpty());
    EXPECT_FALSE(metadata.has_runtime_controls);
}

}

TEST(hosted_worker_package_manifest, a_well_formed_manifest_reads_into_the_record)
{
    Package_directory package;
    // Edit values are raw JSON, so a string brings its own quotes. The member called unknown is
    // one that no check below looks for, and the read has to succeed in spite of it.
    const Qvx_package_result result =
        package.read(edited(valid_manifest(), {{"framework.default_mode", "\"isolated_process\""},
                                               {"framework.capabilities", "[\"wake\",\"remote_ui\"]"},
                                               {"framework.runtime_controls", "[]"},
                                               {"unknown", "{\"ignored\":true}"}}));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.error.isEmpty());
    const Qvx_package_metadata& metadata = result.metadata;
    EXPECT_EQ(metadata.schema_version, 1);
    EXPECT_EQ(metadata.id, "org.example.counter");
    EXPECT_EQ(metadata.name, "Counter");
    EXPECT_EQ(metadata.version, "1.2.3");
    EXPECT_EQ(metadata.description, "Counts.");
    EXPECT_EQ(metadata.family, "counters");
    // These two modes are not edited above, so they come from the base manifest in its written
    // order. The default is the second of them, which shows that it is taken from default_mode and
    // not from the head of the list.
    EXPECT_EQ(metadata.allowed_modes, QStringList({"in_process", "isolated_process"}));
    EXPECT_EQ(metadata.default_mode, "isolated_process");
    EXPECT_EQ(metadata.capabilities, QStringList({"wake", "remote_ui"}));
    // The array above is empty, so it is the presence of the member and not its content that sets
    // the flag.
    EXPECT_TRUE(metadata.has_runtime_controls);
}

TEST(hosted_worker_package_manifest, each_read_error_has_its_text_and_leaves_an_empty_record)
{
    // Rows that break two rules fix the order of the checks. Schema 2 with a numeric root
    // runtime_controls gives the runtime_controls text, so that shape is checked before the
    // version; schema 2 without plugin gives the version text, so the version comes before
    // identity; a missing id beside missing modes gives the identity text. Reordering the reader's
    // checks breaks these rows. A nullptr stands for an absent member, while the text null is a
    // member that holds a JSON null.
    const Read_case cases[] = {
        {"root is an array", {}, "qvx_package.json is not a JSON object"},
        {"schema 2 with a numeric root runtime_controls",
         {{"schema_version", "2"}, {"runtime_controls", "5"}},
         "runtime_controls schema must be an array"},
        {"null root runtime_controls",
         {{"runtime_controls", "null"}},
         "runtime_controls schema must be an array"},
        {"object framework.runtime_controls",
         {{"framework.runtime_controls", "{}"}},
         "framework.runtime_controls schema must be an array"},
        {"schema_version 2", {{"schema_version", "2"}}, "unsupported package schema_version"},
        {"schema_version as the string \"1\"",
         {{"schema_version", "\"1\""}},
         "unsupported package schema_version"},
        {"schema_version 1.5", {{"schema_version", "1.5"}}, "unsupported package schema_version"},
        // Narrowed to 32 bits this would be 1.
        {"schema_version 2^32+1", {{"schema_version", "4294967297"}}, "unsupported package schema_version"},
        {"schema_version true", {{"schema_version", "true"}}, "unsupported package schema_version"},
        {"no schema_version", {{"schema_version", nullptr}}, "unsupported package schema_version"},
        {"schema 2 and no identity",
         {{"schema_version", "2"}, {"plugin", nullptr}},
         "unsupported package schema_version"},
        {"no version", {{"plugin.version", nullptr}}, "package metadata is missing required identity fields"},
        {"numeric version",
         {{"plugin.version", "3"}},
         "package metadata is missing required identity fields"},
        {"empty id", {{"plugin.id", "\"\""}}, "package metadata is missing required identity fields"},
        {"no name", {{"plugin.name", nullptr}}, "package metadata is missing required identity fields"},
        {"plugin is a string", {{"plugin", "\"x\""}}, "package metadata is missing required identity fields"},
        {"no product", {{"product", nullptr}}, "package metadata is missing required identity fields"},
        {"no identity and no modes",
         {{"plugin.id", nullptr}, {"framework.allowed_modes", nullptr}},
         "package metadata is missing required identity fields"},
        {"empty allowed_modes",
         {{"framework.allowed_modes", "[]"}},
         "framework.allowed_modes must be a non-empty string array"},
        {"a number beside in_process",
         {{"framework.allowed_modes", "[\"in_process\",1]"}},
         "framework.allowed_modes must be a non-empty string array"},
        {"allowed_modes a string",
         {{"framework.allowed_modes", "\"in_process\""}},
         "framework.allowed_modes must be a non-empty string array"},
        {"no allowed_modes",
         {{"framework.allowed_modes", nullptr}},
         "framework.allowed_modes must be a non-empty string array"},
        {"no framework",
         {{"framework", nullptr}},
         "framework.allowed_modes must be a non-empty string array"},
        {"mode in other letter case",
         {{"framework.allowed_modes", "[\"In_process\"]"}},
         "framework.allowed_modes contains an invalid mode"},
        {"unknown mode after a good one",
         {{"framework.allowed_modes", "[\"isolated_process\",\"remote\"]"}},
         "framework.allowed_modes contains an invalid mode"},
        {"default isolated with only in_process allowed",
         {{"framework.allowed_modes", "[\"in_process\"]"},
          {"framework.default_mode", "\"isolated_process\""}},
         "framework.default_mode is not allowed by the package"},
        {"default not a mode",
         {{"framework.default_mode", "\"any\""}},
         "framework.default_mode is not allowed by the package"},
        {"default in other letter case",
         {{"framework.default_mode", "\"In_process\""}},
         "framework.default_mode is not allowed by the package"},
        {"capabilities null",
         {{"framework.capabilities", "null"}},
         "framework.capabilities must be a string array"},
        {"capabilities a single string",
         {{"framework.capabilities", "\"wake\""}},
         "framework.capabilities must be a string array"},
        {"capabilities with a number",
         {{"framework.capabilities", "[\"wake\",4]"}},
         "framework.capabilities must be a string array"},
        {"\"wake\" and \"Wake\"",
         {{"framework.capabilities", "[\"wake\",\"Wake\"]"}},
         "framework.capabilities contains an invalid capability"},
        {"empty capability name",
         {{"framework.capabilities", "[\"\"]"}},
         "framework.capabilities contains an invalid capability"},
    };
    for (const Read_case& c : cases) {
        SCOPED_TRACE(c.name);
        Package_directory package;
        const QByteArray text = c.edits.empty() ? QByteArray("[]") : edited(valid_manifest(), c.edits);
        const Qvx_package_result result = package.read(text);
        EXPECT_FALSE(result.ok);
        // With a std::string on one side the texts are compared by content and not by address, and
        // the whole text has to match, not just its start.
        EXPECT_EQ(result.error.toStdString(), c.error);
        expect_empty(result.metadata);
    }
}

TEST(hosted_worker_package_manifest, unreadable_or_unparsable_files_are_refused)
{
    // No read() call has put a manifest into this directory, so there is nothing to open.
    Package_directory missing;
    EXPECT_EQ(read_qvx_package(missing.path()).error, "failed to open qvx_package.json");

    Package_directory directory_in_place;
    // An entry of the right name exists here, so a mere test for existence would let it pass. It
    // has to give the same text as a missing file.
    ASSERT_TRUE(QDir(directory_in_place.path()).mkdir("qvx_package.json"));
    EXPECT_EQ(read_qvx_package(directory_in_place.path()).error, "failed to open qvx_package.json");

    // A FIFO with no writer would block the reader for good.
    Package_directory fifo_in_place;
    // Mode 0600 asks for read and write access for the owner, so the refusal has to come from the
    // kind of file and not from its permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(QDir(fifo_in_place.path()).filePath("qvx_package.json")).constData(), 0600), 0);
    EXPECT_EQ(read_qvx_package(fifo_in_place.path()).error, "failed to open qvx_package.json");

    // Nothing at all, a cut-off object, a bare string, two objects in a row and a trailing comma
    // share one text: broken syntax and a root of the wrong kind are not told apart. The last one
    // holds a good schema_version, so nothing read ahead of the fault may count.
    for (const QByteArray& text : {QByteArray(), QByteArray("{"), QByteArray("\"text\""), QByteArray("{} {}"),
                                   QByteArray("{\"schema_version\":1,}")}) {
        SCOPED_TRACE(text.toStdString());
        Package_directory package;
        const Qvx_package_result result = package.read(text);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "qvx_package.json is not a JSON object");
    }
}

TEST(hosted_worker_package_manifest, lenient_members_that_pass)
{
    struct Pass_case {
        const char* name;
        std::vector<Edit> edits;
        // True as soon as the root or the framework member is an array, even an empty one.
        bool has_runtime_controls;
        QStringList allowed_modes;
        QString default_mode;
        QStringList capabilities;
    };
    const QStringList both = {"in_process", "isolated_process"};
    // These rows mark where the reader is not strict. Numbers count by value, so 1.0 and 1e0 both
    // read as 1. Order and duplicates survive as written, so in_process twice stays two entries. A
    // default_mode that is empty or a number reads as none, although a non-empty text that is no
    // allowed mode is refused in the error table. Tightening one of these would refuse manifests
    // that load now.
    const Pass_case cases[] = {
        {"schema_version 1.0", {{"schema_version", "1.0"}}, false, both, {}, {}},
        {"schema_version 1e0", {{"schema_version", "1e0"}}, false, both, {}, {}},
        {"no description", {{"plugin.description", nullptr}}, false, both, {}, {}},
        {"empty framework.runtime_controls", {{"framework.runtime_controls", "[]"}}, true, both, {}, {}},
        {"empty root runtime_controls", {{"runtime_controls", "[]"}}, true, both, {}, {}},
        {"runtime_controls entries are not looked at",
         {{"runtime_controls", "[1,null,\"x\",{}]"}},
         true,
         both,
         {},
         {}},
        {"in_process twice",
         {{"framework.allowed_modes", "[\"in_process\",\"in_process\"]"}},
         false,
         {"in_process", "in_process"},
         {},
         {}},
        {"order as written",
         {{"framework.allowed_modes", "[\"isolated_process\",\"in_process\"]"}},
         false,
         {"isolated_process", "in_process"},
         {},
         {}},
        {"empty default_mode", {{"framework.default_mode", "\"\""}}, false, both, {}, {}},
        {"numeric default_mode reads as none", {{"framework.default_mode", "1"}}, false, both, {}, {}},
        {"default in_process", {{"framework.default_mode", "\"in_process\""}}, false, both, "in_process", {}},
        {"empty capabilities", {{"framework.capabilities", "[]"}}, false, both, {}, {}},
        {"wake twice",
         {{"framework.capabilities", "[\"wake\",\"wake\"]"}},
         false,
         both,
         {},
         {"wake", "wake"}},
    };
    for (const Pass_case& c : cases) {
        SCOPED_TRACE(c.name);
        Package_directory package;
        const Qvx_package_result result = package.read(edited(valid_manifest(), c.edits));
        // A failed ASSERT leaves the test body, so one refused row also hides the rows after it,
        // while the EXPECTs below let the loop go on.
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.metadata.schema_version, 1);
        EXPECT_EQ(result.metadata.has_runtime_controls, c.has_runtime_controls);
        EXPECT_EQ(result.metadata.allowed_modes, c.allowed_modes);
        EXPECT_EQ(result.metadata.default_mode, c.default_mode);
        EXPECT_EQ(result.metadata.capabilities, c.capabilities);
    }
}

TEST(hosted_worker_package_manifest, capability_names_map_to_descriptor_bits)
{
    // Each known name owns one power of two, and 0 is the answer for an unknown name, so no real
    // capability may get 0. The match is exact: other letter case or a trailing space already
    // makes a name unknown.
    const struct {
        const char* name;
        std::uint64_t bit;
    } bits[] = {
        {"remote_ui", 1},
        {"runtime_controls", 2},
        {"wake", 4},
        {"provider_actions_states", 8},
        {"provider_subscriptions_events", 16},
        {"whole_message_input", 32},
        {"Wake", 0},
        {"wake ", 0},
        {"", 0},
        {"in_process", 0},
    };
    for (const auto& b : bits)
        EXPECT_EQ(qvx_framework_capability_bit(QString::fromUtf8(b.name)), b.bit) << b.name;

    EXPECT_EQ(qvx_framework_capability_mask({}), 0u);
    // Bits are joined by OR and not added: 4 | 4 stays 4, where a sum would give 8, the bit of
    // provider_actions_states.
    EXPECT_EQ(qvx_framework_capability_mask({"wake", "wake"}), 4u);
    // An unknown name adds nothing and causes no error: 1 | 32 | 0 is 33.
    EXPECT_EQ(qvx_framework_capability_mask({"remote_ui", "whole_message_input", "unknown"}), 33u);
    // 1 + 2 + 4 + 8 + 16 + 32 is 63, so the six names fill the six lowest bits; two names sharing
    // a bit would give less.
    EXPECT_EQ(
        qvx_framework_capability_mask({"remote_ui", "runtime_controls", "wake", "provider_actions_states",
                                       "provider_subscriptions_events", "whole_message_input"}),
        63u);

    Package_directory package;
    // The reader keeps the duplicate in its list, so it is the mask that has to absorb it.
    const Qvx_package_result wake_twice =
        package.read(edited(valid_manifest(), {{"framework.capabilities", "[\"wake\",\"wake\"]"}}));
    ASSERT_TRUE(wake_twice.ok);
    EXPECT_EQ(qvx_framework_capability_mask(wake_twice.metadata.capabilities), 4u);
}

}
