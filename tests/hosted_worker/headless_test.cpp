/*
 * Drives complete headless worker runs against small test plug-ins and judges them by the returned
 * result, the journal of entry calls the plug-in left behind and whether its library is still
 * mapped in this process. The lifecycle tests go through Headless_run, whose JSON settings make a
 * named entry fail or throw. The refusal test fills in a start request by hand and calls the
 * worker directly. A later check on the mapping means something only if earlier runs closed the
 * same library, so each test looks for leftovers itself.
 */
#include "plugin_fixture.h"
#include "tests/hosted_worker/support/mapped_libraries.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace hosted_worker_test {
namespace {

using qvx::Qvx_neutral_worker_start_request;
using qvx::Qvx_neutral_worker_start_result;

TEST(hosted_worker_headless_lifecycle, journal_in_calling_order)
{
    // tp_full journals two more entries than tp_minimal, and their places count: the controls come
    // up after the reset and go down between stop and destroy. Whole lists are compared, so an
    // extra or repeated call fails as well.
    const struct {
        const char* name;
        QStringList entries;
    } cases[] = {
        {"tp_minimal", {"qvx_create", "qvx_reset", "qvx_on_stop", "qvx_destroy"}},
        {"tp_full",
         {"qvx_create", "qvx_reset", "qvx_runtime_controls_init", "qvx_on_stop",
          "qvx_runtime_controls_shutdown", "qvx_destroy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Headless_run run;
        const Qvx_neutral_worker_start_result result = run.start(c.name);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.code, 0);
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(run.journal_entries(), c.entries);
        const QStringList lines = run.journal_lines();
        ASSERT_FALSE(lines.isEmpty());
        // For tp_full the line reads "qvx_create session_id=7 package_id=org.sorvane.test.tp_full
        // family=sorvane_tests", which shows that the identity of the start reached the plug-in's
        // first entry.
        EXPECT_EQ(lines.front().toStdString(), "qvx_create session_id=7 package_id=org.sorvane.test." +
                                                   std::string(c.name) + " family=sorvane_tests");
        // The run object is still alive here, so the library has to be closed by the start itself
        // and not by the fixture's destructor.
        EXPECT_FALSE(library_is_mapped(test_library(c.name)));
    }
}

TEST(hosted_worker_headless_lifecycle, failing_create_and_stop)
{
    {
        SCOPED_TRACE("create fails");
        Headless_run run;
        // The plug-in's own result and message become the code and error of the start. After a
        // failed create nothing else is called, not even destroy.
        const Qvx_neutral_worker_start_result result =
            run.start("tp_full", {{"results", QJsonObject{{"qvx_create", QJsonArray{5}}}},
                                  {"errors", QJsonObject{{"qvx_create", "boom"}}}});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.code, 5);
        EXPECT_EQ(result.error.toStdString(), "boom");
        EXPECT_EQ(run.journal_entries(), QStringList{"qvx_create"});
    }
    {
        SCOPED_TRACE("create fails without a message");
        Headless_run run;
        // Without a message the error stays empty and the negative code is passed on unchanged; no
        // text is made up as there is for a failing stop.
        const Qvx_neutral_worker_start_result result =
            run.start("tp_minimal", {{"results", QJsonObject{{"qvx_create", QJsonArray{-3}}}}});
        EXPECT_EQ(result.code, -3);
        EXPECT_TRUE(result.error.isEmpty());
    }
    {
        SCOPED_TRACE("stop fails");
        Headless_run run;
        // A failing stop leaves the code at 0 and shows only in ok and the error text, so a caller
        // must not judge by the code alone. Shutdown and destroy still follow, and stop is not
        // tried again.
        const Qvx_neutral_worker_start_result result =
            run.start("tp_full", {{"results", QJsonObject{{"qvx_on_stop", QJsonArray{2, 0}}}}});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.error.toStdString(), "qvx_on_stop failed with result 2");
        EXPECT_EQ(run.journal_entries(),
                  (QStringList{"qvx_create", "qvx_reset", "qvx_runtime_controls_init", "qvx_on_stop",
                               "qvx_runtime_controls_shutdown", "qvx_destroy"}));
        EXPECT_EQ(run.journal_entries().count(QStringLiteral("qvx_destroy")), 1);
    }
    EXPECT_FALSE(library_is_mapped(test_library("tp_full")));
}

TEST(hosted_worker_headless_lifecycle, exception_from_the_plugin_passes_and_the_library_is_closed)
{
    // Declared outside the try block so that the journal can still be read after the stack has
    // unwound.
    Headless_run run;
    try {
        run.start("tp_full", {{"throw_in", "qvx_on_stop"}});
        ADD_FAILURE() << "nothing was thrown";
    } catch (int thrown) {
        EXPECT_EQ(thrown, 1);
    }
    EXPECT_EQ(run.journal_entries(),
              (QStringList{"qvx_create", "qvx_reset", "qvx_runtime_controls_init", "qvx_on_stop"}));
    // The thrown value is a plain int, so handling it needs no type or destructor from the library
    // that was closed on the way out.
    EXPECT_FALSE(library_is_mapped(test_library("tp_full")));
    Headless_run again;
    EXPECT_TRUE(again.start("tp_full").ok);
}

// Failures before the library is opened, and a library path that is not absolute: a bare name would be looked
// for on the loader's paths and another library than the package's mapped and its constructors run.
TEST(hosted_worker_headless_refusals, before_any_library_is_opened)
{
    QTemporaryDir empty;
    Qvx_neutral_worker_start_request request;
    request.package_dir = test_package("tp_minimal");
    request.assets_dir = request.package_dir + QStringLiteral("/assets");
    request.library_path = test_library("tp_minimal");
    request.start_envelope = test_envelope({});
    const struct {
        const char* name;
        std::function<void(Qvx_neutral_worker_start_request&)> edit;
        const char* error;
    } cases[] = {
        {"no manifest", [&](auto& r) { r.package_dir = empty.path(); }, "failed to open qvx_package.json"},
        {"in-process not allowed",
         [](auto& r) { r.requested_mode = qvx::Qvx_worker_execution_mode_request::in_process; },
         "requested execution mode is not allowed by package"},
        {"reserved payload key",
         [](auto& r) {
             r.start_envelope = test_envelope({{"qvx.a", 1}});
         },
         "product.payload contains a reserved qvx. key"},
        {"bare library name", [](auto& r) { r.library_path = QStringLiteral("libc.so.6"); },
         "library path is not absolute"},
        {"relative library path",
         [](auto& r) {
             r.library_path = QDir(QStringLiteral(HOSTED_WORKER_TEST_PACKAGES))
                                  .relativeFilePath(test_library("tp_minimal"));
         },
         "library path is not absolute"},
    };
    // From this directory the relative path of the last case does lead to the existing library, so
    // it is refused for its form and not for a missing file.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(HOSTED_WORKER_TEST_PACKAGES)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, so exactly one thing differs from a request that works.
        Qvx_neutral_worker_start_request edited = request;
        c.edit(edited);
        const Qvx_neutral_worker_start_result result = qvx::start_qvx_neutral_headless_worker(edited);
        EXPECT_FALSE(result.ok);
        // The refusals share code 6; only the text tells them apart.
        EXPECT_EQ(result.code, 6);
        EXPECT_EQ(result.error.toStdString(), c.error);
        EXPECT_FALSE(library_is_mapped(test_library("tp_minimal")));
    }
    // The unedited request starts, which proves that each refusal above came from its edit.
    const Qvx_neutral_worker_start_result isolated = qvx::start_qvx_neutral_headless_worker(request);
    EXPECT_TRUE(isolated.ok) << isolated.error.toStdString();
}

}
}
