/*
 * Checks the contract between the worker and a plug-in library, from export tables built by hand
 * up to a loaded plug-in at work. The validation tests pair such a table with a descriptor, and in
 * part with package metadata, and expect the exact text for each mismatch. The library and package
 * tests open real test plug-ins, compare their symbols and make sure that they are unmapped
 * afterwards. A separate test maps cursor shapes to indices and back. The last one takes tp_full
 * from create through its calls to stop and destroy, with Fake_ui as the drawing host, and then
 * compares the journal with the order of the calls.
 */
#include "plugin_fixture.h"
#include "tests/hosted_worker/support/mapped_libraries.h"

#include "hosted_worker/qvx_dynamic_library.h"
#include "hosted_worker/qvx_neutral_worker_exports.h"
#include "hosted_worker/qvx_remote_cursor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <functional>
#include <vector>

namespace hosted_worker_test {
namespace {

using namespace qvx;

// Every entry point present, each a function of its own type that does nothing.
Qvx_neutral_worker_exports all_exports()
{
    Qvx_neutral_worker_exports e;
    // The unary plus turns a lambda without captures into the plain function pointer that the
    // table holds. Returning null does no harm in the validation tests, as the validator is given
    // the descriptor as an argument and does not fetch it through this entry.
    e.get_plugin_descriptor = +[]() -> const qvx_plugin_descriptor_t* { return nullptr; };
    e.create = +[](const qvx_create_params_t*, std::uint32_t, char*, void**) { return 0; };
    e.on_stop = +[](void*) { return 0; };
    e.reset = +[](void*) {};
    e.destroy = +[](void*) {};
    e.on_wake = +[](void*, std::uint64_t) { return 0; };
    e.on_provider_event = +[](void*, const qvx_provider_delivered_event_t*) { return 0; };
    e.on_provider_request = +[](void*, const qvx_provider_call_context_t*, const qvx_provider_request_t*,
                                qvx_provider_response_t*) { return 0; };
    e.runtime_controls_init = +[](void*) {};
    e.runtime_controls_set_value =
        +[](void*, const qvx_runtime_control_value_t*, std::uint32_t, char*) { return 0; };
    e.runtime_controls_shutdown = +[](void*) {};
    e.submit_message = +[](void*, const qvx_whole_message_t*, std::uint32_t, char*) { return 0; };
    e.remote_ui_init = +[](void*, const qz_remote_ui_host_callbacks_t*, std::uint32_t, char*) { return 0; };
    e.remote_ui_input = +[](void*, const qz_remote_ui_payload_t*) {};
    e.remote_ui_state = +[](void*, const qz_remote_ui_state_t*) {};
    e.remote_ui_shutdown = +[](void*) {};
    return e;
}

// Only what a plug-in without capabilities exports.
Qvx_neutral_worker_exports lifecycle_exports()
{
    Qvx_neutral_worker_exports full = all_exports();
    // The entries not set below have to be null by default, since the validator takes null for an
    // export that is not there.
    Qvx_neutral_worker_exports e;
    e.get_plugin_descriptor = full.get_plugin_descriptor;
    e.create = full.create;
    e.on_stop = full.on_stop;
    e.reset = full.reset;
    e.destroy = full.destroy;
    return e;
}

// The lifecycle and the entry points of each capability row whose bit is set.
Qvx_neutral_worker_exports exports_for(std::uint64_t capabilities)
{
    // The result satisfies the validator's export checks for the same mask: four entries for
    // remote_ui, three for runtime_controls and one for each other bit. A new capability needs its
    // row here, or descriptors that claim it are refused for a missing export before the package
    // is compared.
    const Qvx_neutral_worker_exports full = all_exports();
    Qvx_neutral_worker_exports e = lifecycle_exports();
    if (capabilities & QVX_CAPABILITY_REMOTE_UI) {
        e.remote_ui_init = full.remote_ui_init;
        e.remote_ui_input = full.remote_ui_input;
        e.remote_ui_state = full.remote_ui_state;
        e.remote_ui_shutdown = full.remote_ui_shutdown;
    }
    if (capabilities & QVX_CAPABILITY_RUNTIME_CONTROLS) {
        e.runtime_controls_init = full.runtime_controls_init;
        e.runtime_controls_set_value = full.runtime_controls_set_value;
        e.runtime_controls_shutdown = full.runtime_controls_shutdown;
    }
    if (capabilities & QVX_CAPABILITY_WAKE)
        e.on_wake = full.on_wake;
    if (capabilities & QVX_CAPABILITY_PROVIDER_ACTIONS_STATES)
        e.on_provider_request = full.on_provider_request;
    if (capabilities & QVX_CAPABILITY_PROVIDER_SUBSCRIPTIONS_EVENTS)
        e.on_provider_event = full.on_provider_event;
    if (capabilities & QVX_CAPABILITY_WHOLE_MESSAGE_INPUT)
        e.submit_message = full.submit_message;
    return e;
}

// Identity texts equal to those in the package comparison below. 56 is the smallest struct_size
// the validator takes and 1 is the revision it supports; the null is the description, which is
// optional. The values are positional and follow the order of the struct's members.
qvx_plugin_descriptor_t descriptor(std::uint64_t capabilities)
{
    return {56, 1, "org.example.counter", "counters", "1.2.3", "Counter", nullptr, capabilities};
}

using Edit_exports = std::function<void(Qvx_neutral_worker_exports&)>;
using Edit_descriptor = std::function<void(qvx_plugin_descriptor_t&)>;

TEST(hosted_worker_plugin_abi_validation, checks_in_order_with_their_texts)
{
    // The loop calls edit_exports without testing it, and an empty std::function would throw, so
    // rows without a change need this one. edit_descriptor is tested first, which is why {} will
    // do there.
    const Edit_exports no_change = [](Qvx_neutral_worker_exports&) {};
    // Rows with two faults fix the order of the checks. A missing create beside a null descriptor
    // gives the create text, so the exports come before the descriptor. Mask 6 claims wake (4) and
    // runtime_controls (2), and with on_wake alone it is runtime_controls that gets reported.
    // Sizes run from 55, refused, over 56 to 4096, both accepted, so a larger descriptor passes.
    // An empty error means that the row must be accepted.
    const struct {
        const char* name;
        std::uint64_t capabilities;
        Edit_exports edit_exports;
        Edit_descriptor edit_descriptor;
        // Hands the validator a null pointer in place of the descriptor, which then plays no part
        // in the row.
        bool null_descriptor;
        const char* error;
    } cases[] = {
        {"nothing exported",
         0,
         [](auto& e) { e = {}; },
         {},
         true,
         "missing qvx_get_plugin_descriptor export"},
        {"no create, null descriptor",
         0,
         [](auto& e) { e.create = nullptr; },
         {},
         true,
         "missing qvx_create export"},
        {"no reset",
         0,
         [](auto& e) { e.reset = nullptr; },
         {},
         false,
         "missing mandatory neutral lifecycle export"},
        {"no destroy",
         0,
         [](auto& e) { e.destroy = nullptr; },
         {},
         false,
         "missing mandatory neutral lifecycle export"},
        {"null descriptor", 0, no_change, {}, true, "qvx_get_plugin_descriptor returned null"},
        {"size 56", 0, no_change, [](auto& d) { d.struct_size = 56; }, false, ""},
        {"size 55", 0, no_change, [](auto& d) { d.struct_size = 55; }, false,
         "qvx_plugin_descriptor_t struct_size is too small"},
        {"size 4096", 0, no_change, [](auto& d) { d.struct_size = 4096; }, false, ""},
        {"revision 2", 0, no_change, [](auto& d) { d.abi_revision = 2; }, false,
         "qvx_plugin_descriptor_t abi_revision is unsupported"},
        {"revision 0", 0, no_change, [](auto& d) { d.abi_revision = 0; }, false,
         "qvx_plugin_descriptor_t abi_revision is unsupported"},
        {"null name", 0, no_change, [](auto& d) { d.name = nullptr; }, false,
         "qvx_plugin_descriptor_t is missing required identity fields"},
        {"null family", 0, no_change, [](auto& d) { d.family = nullptr; }, false,
         "qvx_plugin_descriptor_t is missing required identity fields"},
        {"empty identity texts", 0, no_change,
         [](auto& d) { d.plugin_id = d.family = d.version = d.name = ""; }, false, ""},
        {"all six bits", 63, [](auto& e) { e = all_exports(); }, {}, false, ""},
        {"bit 64", 64, no_change, {}, false, "descriptor advertises unknown framework capability bits"},
        {"remote_ui with three of four",
         1,
         [](auto& e) {
             // A claimed group has to be complete: init, input and state are there, and the
             // missing shutdown alone is enough for a refusal. The next row is the reverse, where
             // a single entry of a group that is not claimed is already one too many.
             const Qvx_neutral_worker_exports full = all_exports();
             e.remote_ui_init = full.remote_ui_init;
             e.remote_ui_input = full.remote_ui_input;
             e.remote_ui_state = full.remote_ui_state;
         },
         {},
         false,
         "remote_ui capability is missing required exports"},
        {"remote_ui shutdown alone",
         0,
         [](auto& e) { e.remote_ui_shutdown = all_exports().remote_ui_shutdown; },
         {},
         false,
         "remote_ui exports are present without capability"},
        {"wake and runtime_controls, only on_wake",
         6,
         [](auto& e) { e.on_wake = all_exports().on_wake; },
         {},
         false,
         "runtime_controls capability is missing required exports"},
        {"runtime_controls set_value alone",
         0,
         [](auto& e) { e.runtime_controls_set_value = all_exports().runtime_controls_set_value; },
         {},
         false,
         "runtime_controls exports are present without capability"},
        {"wake without export", 4, no_change, {}, false, "wake capability is missing qvx_on_wake"},
        {"on_wake without wake",
         0,
         [](auto& e) { e.on_wake = all_exports().on_wake; },
         {},
         false,
         "qvx_on_wake is present without wake capability"},
        {"provider actions without export",
         8,
         no_change,
         {},
         false,
         "provider_actions_states capability is missing qvx_on_provider_request"},
        {"provider request unclaimed",
         0,
         [](auto& e) { e.on_provider_request = all_exports().on_provider_request; },
         {},
         false,
         "qvx_on_provider_request is present without provider_actions_states capability"},
        {"provider events without export",
         16,
         no_change,
         {},
         false,
         "provider_subscriptions_events capability is missing qvx_on_provider_event"},
        {"provider event unclaimed",
         0,
         [](auto& e) { e.on_provider_event = all_exports().on_provider_event; },
         {},
         false,
         "qvx_on_provider_event is present without provider_subscriptions_events capability"},
        {"whole message without export",
         32,
         no_change,
         {},
         false,
         "whole_message_input capability is missing qvx_submit_message"},
        {"submit unclaimed",
         0,
         [](auto& e) { e.submit_message = all_exports().submit_message; },
         {},
         false,
         "qvx_submit_message is present without whole_message_input capability"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lifecycle entries alone are complete for a descriptor with mask 0, so a fault comes
        // only from what the row changes or claims.
        Qvx_neutral_worker_exports exports = lifecycle_exports();
        c.edit_exports(exports);
        qvx_plugin_descriptor_t d = descriptor(c.capabilities);
        if (c.edit_descriptor)
            c.edit_descriptor(d);
        const auto result = validate_qvx_neutral_worker_exports(c.null_descriptor ? nullptr : &d, exports);
        // The empty text stands for success, so ok and error have to agree both ways.
        EXPECT_EQ(result.ok, *c.error == '\0');
        EXPECT_EQ(result.error.toStdString(), c.error);
    }
}

TEST(hosted_worker_plugin_abi_validation, descriptor_against_the_package)
{
    // Filled by hand, without a manifest. The identity stays the same for all rows, and the loop
    // sets the two remaining members again each time, so nothing carries over from the row before.
    Qvx_package_metadata metadata;
    metadata.id = QStringLiteral("org.example.counter");
    metadata.family = QStringLiteral("counters");
    metadata.version = QStringLiteral("1.2.3");
    metadata.name = QStringLiteral("Counter");
    // The exports fit the mask in each row, so the texts come from the comparison with the
    // package. Empty identity texts pass the validator on its own, as the test above shows, but
    // are refused here because they differ from the record. In the equal row mask 3 is remote_ui
    // (1) plus runtime_controls (2).
    const struct {
        const char* name;
        std::uint64_t capabilities;
        QStringList manifest_capabilities;
        // Whether the manifest has a runtime_controls schema. It has to agree with the
        // runtime_controls bit in both directions, as the last two rows show.
        bool has_schema;
        Edit_descriptor edit;
        const char* error;
    } cases[] = {
        {"equal", 3, {"remote_ui", "runtime_controls"}, true, {}, ""},
        {"empty identity texts",
         0,
         {},
         false,
         [](auto& d) { d.plugin_id = d.family = d.version = d.name = ""; },
         "package metadata and descriptor identity fields differ"},
        {"name differs in case",
         0,
         {},
         false,
         [](auto& d) { d.name = "counter"; },
         "package metadata and descriptor identity fields differ"},
        {"two bits against one name",
         3,
         {"remote_ui"},
         false,
         {},
         "package metadata and descriptor framework capabilities differ"},
        {"runtime_controls without schema",
         2,
         {"runtime_controls"},
         false,
         {},
         "runtime_controls metadata and schema presence differ"},
        {"schema without runtime_controls",
         0,
         {},
         true,
         {},
         "runtime_controls metadata and schema presence differ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        metadata.capabilities = c.manifest_capabilities;
        metadata.has_runtime_controls = c.has_schema;
        qvx_plugin_descriptor_t d = descriptor(c.capabilities);
        if (c.edit)
            c.edit(d);
        const auto result = validate_qvx_neutral_worker_exports(metadata, &d, exports_for(c.capabilities));
        EXPECT_EQ(result.error.toStdString(), c.error);
    }
}

TEST(hosted_worker_plugin_abi_validation, identifier_and_family_form_and_descriptor_copy)
{
    // Mask 4 is wake, so exports_for(4) adds on_wake to the lifecycle and nothing else.
    qvx_plugin_descriptor_t d = descriptor(4);
    d.description = "Counts.";
    const Qvx_neutral_worker_exports exports = exports_for(4);
    EXPECT_TRUE(validate_qvx_neutral_worker_exports(QStringLiteral("org.example.counter"),
                                                    QStringLiteral("counters"), &d, exports)
                    .ok);
    // The family is compared with regard to letter case. This form is given just the id and the
    // family, so name and version play no part in it.
    EXPECT_EQ(validate_qvx_neutral_worker_exports(QStringLiteral("org.example.counter"),
                                                  QStringLiteral("Counters"), &d, exports)
                  .error.toStdString(),
              "package metadata and descriptor identity fields differ");
    // Two faults at once: the id differs and on_wake is missing. The text about the export wins,
    // so the library is checked in itself before it is compared with the identity asked for.
    EXPECT_EQ(validate_qvx_neutral_worker_exports(QStringLiteral("x"), QStringLiteral("counters"), &d,
                                                  lifecycle_exports())
                  .error.toStdString(),
              "wake capability is missing qvx_on_wake");

    // The bytes c3 a4 are one character in UTF-8, U+00E4; read as Latin-1 they would become two,
    // and the comparison with the copy below would fail. The escape ends by itself before the h,
    // which is no hex digit.
    d.name = "Z\xc3\xa4hler";
    // The description may be null, and the copy has to turn that into an empty text.
    d.description = nullptr;
    const Qvx_neutral_worker_descriptor copy = copy_qvx_neutral_worker_descriptor(d);
    EXPECT_EQ(copy.plugin_id, QStringLiteral("org.example.counter"));
    EXPECT_EQ(copy.family, QStringLiteral("counters"));
    EXPECT_EQ(copy.version, QStringLiteral("1.2.3"));
    EXPECT_EQ(copy.name, QStringLiteral(u"Z\u00e4hler"));
    EXPECT_TRUE(copy.description.isEmpty());
    EXPECT_EQ(copy.framework_capabilities, 4u);
}

TEST(hosted_worker_plugin_abi_library, opens_absolute_paths_only)
{
    const std::string minimal = test_library("tp_minimal").toStdString();
    // Text from an earlier call has to be replaced, not kept or added to.
    std::string error = "left over";
    EXPECT_FALSE(load_dynamic_library(minimal, nullptr, &error));
    EXPECT_EQ(error, "missing output handle");
    // Without a place for the handle the caller could never close the library, so a refusal must
    // leave nothing mapped.
    EXPECT_FALSE(library_is_mapped(test_library("tp_minimal")));

    // A bare name would be searched for on the loader's paths, a relative one from the working directory.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(HOSTED_WORKER_TEST_PACKAGES)));
    // The working directory is now the packages folder, so both tp_minimal paths lead to the real
    // library from there. They have to be refused for their form alone and not because a file is
    // missing.
    for (const char* path :
         {"libc.so.6", "tp_minimal/libtp_minimal.so", "./tp_minimal/libtp_minimal.so", ""}) {
        SCOPED_TRACE(path);
        void* handle = nullptr;
        error.clear();
        EXPECT_FALSE(load_dynamic_library(path, &handle, &error));
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(error, "library path is not absolute");
    }
    EXPECT_FALSE(library_is_mapped(test_library("tp_minimal")));

    void* handle = nullptr;
    // An absolute path gets past the check of its form, so this failure is the loader's own.
    EXPECT_FALSE(
        load_dynamic_library(test_package("tp_minimal").toStdString() + "/libnone.so", &handle, &error));
    EXPECT_EQ(handle, nullptr);
    // rfind from position 0 tests the prefix only. What follows it is the loader's message, whose
    // wording depends on the system.
    EXPECT_EQ(error.rfind("dlopen failed: ", 0), 0u) << error;

    ASSERT_TRUE(load_dynamic_library(minimal, &handle, &error));
    // error still held the dlopen text from the call above, so success has to clear it.
    EXPECT_TRUE(error.empty());
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(library_is_mapped(test_library("tp_minimal")));
    const Qvx_neutral_worker_exports exports = resolve_qvx_neutral_worker_exports(handle);
    EXPECT_NE(exports.create, nullptr);
    // A symbol the library does not have gives a null entry and no failure; whether the entry was
    // needed is for the validator to decide.
    EXPECT_EQ(exports.on_wake, nullptr);
    // The pointers in exports lead into the library's code, so nothing may be called through them
    // from here on.
    dlclose(handle);
    EXPECT_FALSE(library_is_mapped(test_library("tp_minimal")));

    // On Linux a null handle means RTLD_DEFAULT to dlsym, which would search the whole process.
    // The table has to come out empty instead, and so the validator stops at its first check.
    const Qvx_neutral_worker_exports none = resolve_qvx_neutral_worker_exports(nullptr);
    EXPECT_EQ(validate_qvx_neutral_worker_exports(nullptr, none).error.toStdString(),
              "missing qvx_get_plugin_descriptor export");
}

// Each test plug-in through the headless start: the faulty ones refused with their text and unmapped again.
TEST(hosted_worker_plugin_abi_packages, each_variant_loads_or_fails_with_its_text_and_is_unmapped_after)
{
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"tp_minimal", ""},
        {"tp_full", ""},
        {"tp_bad_abi", "qvx_plugin_descriptor_t abi_revision is unsupported"},
        {"tp_short_descriptor", "qvx_plugin_descriptor_t struct_size is too small"},
        {"tp_no_create", "missing qvx_create export"},
        {"tp_export_without_capability", "qvx_on_wake is present without wake capability"},
        {"tp_capability_without_export", "wake capability is missing qvx_on_wake"},
        {"tp_identity_mismatch", "package metadata and descriptor identity fields differ"},
        {"tp_capability_mismatch", "package metadata and descriptor framework capabilities differ"},
        {"tp_schema_mismatch", "runtime_controls metadata and schema presence differ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A run for each row, so the journal read below cannot hold lines from another plug-in.
        Headless_run run;
        const Qvx_neutral_worker_start_result result = run.start(c.name);
        EXPECT_EQ(result.error.toStdString(), c.error);
        EXPECT_EQ(result.ok, *c.error == '\0');
        // A refused start gives 6 whichever check failed, so only the text tells the reasons
        // apart.
        EXPECT_EQ(result.code, result.ok ? 0 : 6);
        if (!result.ok) {
            // An instance that was created leaves a qvx_create line, as the last test shows for
            // tp_full. An empty journal therefore means that the refusal came before create.
            EXPECT_TRUE(run.journal_lines().isEmpty()) << run.journal_lines().join(u'|').toStdString();
        }
        // Applies to the good plug-ins as well. run is still in scope here, so the unmapping has
        // to happen within start() and cannot wait for the destructor.
        EXPECT_FALSE(library_is_mapped(test_library(c.name)));
    }
}

TEST(hosted_worker_plugin_abi_packages, each_library_exports_exactly_its_entry_points)
{
    // Both lists are in alphabetical order, because the names from nm are sorted before they are
    // compared. A new entry point has to go into its sorted place.
    const QStringList lifecycle{"qvx_create", "qvx_destroy", "qvx_get_plugin_descriptor", "qvx_on_stop",
                                "qvx_reset"};
    const QStringList with_wake{"qvx_create",  "qvx_destroy", "qvx_get_plugin_descriptor",
                                "qvx_on_stop", "qvx_on_wake", "qvx_reset"};
    // Four of the faulty plug-ins export the same names as tp_minimal, so their fault lies in what
    // the descriptor says and not in the symbols.
    const struct {
        const char* name;
        QStringList symbols;
    } cases[] = {
        {"tp_minimal", lifecycle},
        {"tp_full",
         {"qvx_create", "qvx_destroy", "qvx_get_plugin_descriptor", "qvx_on_provider_event",
          "qvx_on_provider_request", "qvx_on_stop", "qvx_on_wake", "qvx_reset", "qvx_runtime_controls_init",
          "qvx_runtime_controls_set_value", "qvx_runtime_controls_shutdown", "qvx_submit_message",
          "qz_on_remote_ui_input_v2", "qz_on_remote_ui_state", "qz_remote_ui_init_v2",
          "qz_remote_ui_shutdown"}},
        {"tp_bad_abi", lifecycle},
        {"tp_short_descriptor", lifecycle},
        {"tp_no_create", {"qvx_destroy", "qvx_get_plugin_descriptor", "qvx_on_stop", "qvx_reset"}},
        {"tp_export_without_capability", with_wake},
        {"tp_capability_without_export", lifecycle},
        {"tp_identity_mismatch", lifecycle},
        {"tp_capability_mismatch", with_wake},
        {"tp_schema_mismatch",
         {"qvx_create", "qvx_destroy", "qvx_get_plugin_descriptor", "qvx_on_stop", "qvx_reset",
          "qvx_runtime_controls_init", "qvx_runtime_controls_set_value", "qvx_runtime_controls_shutdown"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess nm;
        // -D lists the dynamic symbol table, the one dlsym searches, and --defined-only leaves out
        // what the library imports. A helper function that is exported by mistake shows up as an
        // extra name and fails the row.
        nm.start(QStringLiteral("nm"), {"-D", "--defined-only", test_library(c.name)});
        // Also false when nm could not be started, so the tool has to be on the search path. The
        // limit is one minute.
        ASSERT_TRUE(nm.waitForFinished(60000));
        ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
        QStringList symbols;
        // A line holds address, type letter and name, and section with -1 takes the last field:
        // "0000000000001139 T qvx_create" gives qvx_create.
        for (const QString& line :
             QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            symbols.append(line.section(u' ', -1));
        symbols.sort();
        EXPECT_EQ(symbols.join(u' ').toStdString(), c.symbols.join(u' ').toStdString());
    }
}

TEST(hosted_worker_plugin_abi_cursor, indices_and_shapes_both_ways)
{
    // The position in the table is the remote index, from ArrowCursor at 0 to ForbiddenCursor at
    // 9. Moving an entry changes the expected mapping in both directions.
    const Qt::CursorShape table[] = {Qt::ArrowCursor,        Qt::IBeamCursor,     Qt::CrossCursor,
                                     Qt::PointingHandCursor, Qt::WaitCursor,      Qt::SizeHorCursor,
                                     Qt::SizeVerCursor,      Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                     Qt::ForbiddenCursor};
    for (int index = 0; index < 10; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(from_remote_cursor(index), table[index]);
        EXPECT_EQ(to_remote_cursor(table[index]), index);
    }
    // 10 is the first index past the end, and the negative ones need a check of their own. The
    // smallest int is written as a difference because 2147483648 does not fit an int, and the
    // literal would give the list elements of two types.
    for (const int index : {-1, 10, 11, -2147483647 - 1})
        EXPECT_FALSE(from_remote_cursor(index).has_value()) << index;
    // A shape without an index becomes 0, the arrow, so the way back is lossy: SizeAllCursor goes
    // to 0 and returns as ArrowCursor. An unknown index, on the other hand, gives no shape at all.
    for (const Qt::CursorShape shape :
         {Qt::UpArrowCursor, Qt::SizeAllCursor, Qt::BlankCursor, Qt::SplitVCursor, Qt::SplitHCursor,
          Qt::WhatsThisCursor, Qt::BusyCursor, Qt::OpenHandCursor, Qt::ClosedHandCursor, Qt::DragCopyCursor,
          Qt::BitmapCursor})
        EXPECT_EQ(to_remote_cursor(shape), 0) << shape;
}

// A remote-UI host that keeps one surface's pixels and what the plug-in did with it.
struct Fake_ui {
    qz_remote_ui_surface_desc_t desc{};
    std::vector<std::uint32_t> pixels;
    std::vector<std::array<int, 4>> damage;
    // Starts at a value that differs from the expected 0, so an end_frame that never came is
    // noticed.
    unsigned end_flags = 99;
    // A count and not a flag, so that a second destroy would show as well.
    int destroyed = 0;

    // Lambdas without captures fit the C function pointers and find their object through context.
    // The Fake_ui must therefore stay at its address for as long as the plug-in may use the table.
    qz_remote_ui_host_callbacks_t table()
    {
        qz_remote_ui_host_callbacks_t t{};
        t.struct_size = sizeof t;
        t.context = this;
        // The object itself serves as the surface handle. There is just one surface, so the other
        // callbacks leave their handle argument unused.
        t.create_surface = [](void* context, const qz_remote_ui_surface_desc_t* desc) -> void* {
            static_cast<Fake_ui*>(context)->desc = *desc;
            return context;
        };
        t.begin_frame = [](void* context, void*, int width, int height, int* out_stride) -> void* {
            auto* ui = static_cast<Fake_ui*>(context);
            // assign sets the size and zeroes the buffer, so a pixel the plug-in skips stays 0,
            // which is none of the expected colours. The stride is in bytes: 64 pixels of 4 bytes
            // make 256. The pointer handed out holds until the next assign.
            ui->pixels.assign(static_cast<std::size_t>(width * height), 0);
            *out_stride = width * 4;
            return ui->pixels.data();
        };
        t.end_frame = [](void* context, void*, unsigned count, const int(*rects)[4], unsigned flags) {
            auto* ui = static_cast<Fake_ui*>(context);
            // Adds to the list without clearing it, so a second frame would show up as extra
            // damage.
            for (unsigned i = 0; i < count; ++i)
                ui->damage.push_back({rects[i][0], rects[i][1], rects[i][2], rects[i][3]});
            ui->end_flags = flags;
        };
        t.destroy_surface = [](void* context, void*) { ++static_cast<Fake_ui*>(context)->destroyed; };
        return t;
    }
};

// The payload rules later tests rely on, with tp_full called directly: a results list in order with its last
// value repeating, the error text on a failing result only, the sleep before answering and the journal lines;
// and its one frame: top row red, bottom row blue, the rest white.
TEST(hosted_worker_plugin_abi_packages, payload_drives_the_entry_points_and_the_full_plugin_draws)
{
    QTemporaryDir directory;
    const QString journal = directory.filePath(QStringLiteral("journal"));
    // The list for qvx_on_wake has three values for four calls, so the results are 0, 4, 9 and 9.
    // Its error text cannot come out, since on_wake has no buffer for one, while submit_message
    // has. The quotes inside the other text show that it is decoded as JSON and not cut out of the
    // raw payload.
    const QJsonObject payload{
        {"journal", journal},
        {"results", QJsonObject{{"qvx_on_wake", QJsonArray{0, 4, 9}}, {"qvx_submit_message", QJsonArray{3}}}},
        {"errors", QJsonObject{{"qvx_submit_message", "no \"room\""}, {"qvx_on_wake", "never read"}}},
        {"sleep_ms", QJsonObject{{"qvx_reset", 50}}},
    };
    const QByteArray payload_json = QJsonDocument(payload).toJson(QJsonDocument::Compact);

    void* library = nullptr;
    std::string error;
    ASSERT_TRUE(load_dynamic_library(test_library("tp_full").toStdString(), &library, &error)) << error;
    const Qvx_neutral_worker_exports e = resolve_qvx_neutral_worker_exports(library);
    // Here the descriptor comes from the library's own entry point, so the getter has to be
    // resolved and called before create.
    ASSERT_TRUE(validate_qvx_neutral_worker_exports(e.get_plugin_descriptor(), e).ok);
    qvx_create_params_t params{};
    params.struct_size = QVX_CREATE_PARAMS_SIZE;
    params.family = "f";
    params.session_id = "12";
    params.package_id = "p";
    params.package_dir = params.assets_dir = "";
    // A bare pointer into payload_json, which therefore has to stay alive and unchanged while the
    // plug-in may read it.
    params.payload_json = payload_json.constData();
    // Zeroed, so it is a valid empty text even if an entry point writes nothing into it.
    char buffer[QVX_PLUGIN_ERROR_CAPACITY] = {};
    void* instance = nullptr;
    ASSERT_EQ(e.create(&params, sizeof buffer, buffer, &instance), 0);
    ASSERT_NE(instance, nullptr);

    QElapsedTimer timer;
    timer.start();
    e.reset(instance);
    // Only a lower limit is tested, as a busy machine can stretch the sleep. The timer starts
    // right before reset, so the time spent in create does not count.
    EXPECT_GE(timer.elapsed(), 50);
    std::vector<int> wakes;
    for (std::uint64_t cookie = 1; cookie <= 4; ++cookie)
        wakes.push_back(e.on_wake(instance, cookie));
    EXPECT_EQ(wakes, (std::vector<int>{0, 4, 9, 9}));
    // Passes no message: the answer 3 and its error text come from the payload alone.
    EXPECT_EQ(e.submit_message(instance, nullptr, sizeof buffer, buffer), 3);
    EXPECT_STREQ(buffer, "no \"room\"");

    Fake_ui ui;
    // The plug-in gets pointers to the table and, through context, to ui. Both stay in scope until
    // after remote_ui_shutdown.
    const qz_remote_ui_host_callbacks_t table = ui.table();
    ASSERT_EQ(e.remote_ui_init(instance, &table, sizeof buffer, buffer), 0);
    EXPECT_EQ(ui.desc.struct_size, 16u);
    EXPECT_EQ(ui.desc.width, 64);
    EXPECT_EQ(ui.desc.height, 64);
    EXPECT_EQ(ui.desc.pixel_format, 0u);
    // Nothing is called between init and this line, so the whole frame is drawn inside
    // remote_ui_init. The loop below relies on the size for its rows.
    ASSERT_EQ(ui.pixels.size(), 64u * 64u);
    for (std::size_t i = 0; i < ui.pixels.size(); ++i) {
        // Pixels lie row by row: index 63 is the end of the top row, and 63 * 64 = 4032 is the
        // start of the bottom one. Colours read as alpha, red, green, blue, so 0xffff0000 is
        // opaque red. A plug-in that got the stride wrong would shift its rows and fail here.
        const std::size_t row = i / 64;
        const std::uint32_t expected = row == 0 ? 0xffff0000u : row == 63 ? 0xff0000ffu : 0xffffffffu;
        // Stops at the first wrong pixel, where an EXPECT could report up to 4096 of them.
        ASSERT_EQ(ui.pixels[i], expected) << "pixel " << i % 64 << "," << row;
    }
    EXPECT_EQ(ui.damage, (std::vector<std::array<int, 4>>{{0, 0, 64, 64}}));
    EXPECT_EQ(ui.end_flags, 0u);
    e.remote_ui_shutdown(instance);
    EXPECT_EQ(ui.destroyed, 1);

    EXPECT_EQ(e.on_stop(instance), 0);
    // The code of destroy lies in the library, so the instance has to go before dlclose.
    e.destroy(instance);
    dlclose(library);

    // Read after destroy, so that its line is included. The text is compared as a whole, which
    // fixes the order and allows no extra line: fetching the descriptor leaves none, and on_wake
    // notes its cookie but not its result.
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).toStdString(),
              "qvx_create session_id=12 package_id=p family=f\nqvx_reset\nqvx_on_wake cookie=1\n"
              "qvx_on_wake cookie=2\nqvx_on_wake cookie=3\nqvx_on_wake cookie=4\nqvx_submit_message\n"
              "qz_remote_ui_init_v2\nqz_remote_ui_shutdown\nqvx_on_stop\nqvx_destroy\n");
}

}
}
