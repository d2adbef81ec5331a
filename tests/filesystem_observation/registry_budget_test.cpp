/*
 * Drives a Native_watcher over temporary directories while a Direct_registry holds it to small
 * budgets. Each case builds a registry with its own limits, hands it to the watcher before naming
 * any directory, then polls the coverage status and reads the batches gathered by the callback.
 * The first test checks that a refused budget gives the same text in the status and in a
 * coverage_failed batch. The second swaps one root for another and checks whether the old coverage
 * was held until the new one was armed.
 */
#include "filesystem_observation/direct_native_backend.h"
#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/path_key.h"
#include "tests/filesystem_observation/batch_collector.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace qvx::filesystem_observation;
using sorvane::test::Batch_collector;
using sorvane::test::poll_until;

namespace {

// The largest value of its type, which puts a limit set to it out of reach.
constexpr unsigned long long plenty = std::numeric_limits<unsigned long long>::max();

unsigned long long bytes_of(const QString& directory)
{
    return detail::Direct_native_backend::registration_bytes(directory);
}

bool armed_notice(const Native_batch& batch, const QString& root)
{
    return batch.root == root && batch.reason == Native_reason::registration_changed &&
           batch.detail == "Native directory coverage armed; reconciliation required";
}

}

TEST(Direct_registry_budgets, each_refusal_reaches_the_root_with_its_own_text)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path()) + "/root";
    const QString parent = QFileInfo(root).absolutePath();
    ASSERT_TRUE(QDir(root).mkpath("a"));
    ASSERT_TRUE(QDir(root).mkpath("b"));
    struct Case {
        const char* text;
        detail::direct_limits_t limits;
    };
    // The second case allows one byte less than root, parent and a need together, so the refusal
    // falls on a subdirectory and not on the root itself.
    const Case cases[] = {
        // The root and its parent fit; the subdirectories do not.
        {"Native directory registration budget exhausted", {2, plenty, 1, plenty, true}},
        {"Native directory memory budget exhausted",
         {plenty, bytes_of(root) + bytes_of(parent) + bytes_of(root + "/a") - 1, 1, plenty, true}},
        // No plan bytes at all: not even the interest directory's own node.
        {"Directory expansion memory budget exhausted", {plenty, plenty, 1, 0, true}},
        // Room for the interest directory's node, not for the job that would list it.
        {"Directory scan memory budget exhausted", {plenty, plenty, 1, 30000, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto registry = std::make_shared<detail::Direct_registry>(c.limits);
        // Declared before the watcher so that it is destroyed after it; the watcher holds a
        // callback obtained from this object.
        Batch_collector collector;
        Native_watcher watcher(collector.callback(), Watch_mode::recursive, "budget", nullptr, {}, {});
        watcher.set_direct_registry(registry);
        watcher.set_directories({root});
        EXPECT_TRUE(poll_until([&] { return watcher.coverage_status(root).reason == c.text; }))
            << watcher.coverage_status(root).reason.toStdString();
        EXPECT_EQ(watcher.coverage_status(root).state, Coverage_state::failed);
        // The status is read on request, while the batch is pushed through the callback, so both
        // routes must carry the same text.
        EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) {
            return batch.root == root && batch.reason == Native_reason::coverage_failed &&
                   batch.detail == c.text;
        }));
    }
}

TEST(Direct_registry_budgets, replaced_roots_are_kept_until_the_new_ones_are_armed_unless_both_do_not_fit)
{
    QTemporaryDir temp;
    const QString base = qvx::path_name::normalized(temp.path());
    const QString old_root = base + "/old";
    const QString new_root = base + "/new";
    ASSERT_TRUE(QDir().mkpath(old_root));
    ASSERT_TRUE(QDir(new_root).mkpath("x"));
    ASSERT_TRUE(QDir(new_root).mkpath("y"));
    struct Case {
        const char* name;
        unsigned long long registration_limit;
        // Nothing was observed under a new root that waited for its coverage; one whose
        // predecessors were released early must be reconciled in full.
        bool continuity_kept;
    };
    // With a limit of 4 the new set just fits: base, new, x and y. Keeping old as well would make
    // a fifth.
    const Case cases[] = {
        {"room for both", 4096, true},
        // The old root with the shared parent, and the new root with its two subdirectories and the
        // parent, are five registrations.
        {"room for the new root only", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = std::make_shared<detail::Direct_registry>(
            detail::direct_limits_t{c.registration_limit, plenty, 1, plenty, true});
        Batch_collector collector;
        Native_watcher watcher(collector.callback(), Watch_mode::recursive, "budget", nullptr, {}, {});
        watcher.set_direct_registry(registry);
        watcher.set_directories({old_root});
        ASSERT_TRUE(poll_until([&] { return watcher.covers_directory(old_root); }));

        watcher.set_directories({new_root});
        ASSERT_TRUE(poll_until([&] { return watcher.covers_directory(new_root); }))
            << watcher.coverage_status(new_root).reason.toStdString();
        // Four remain in both cases: base, new, new/x and new/y. That shows old was released in
        // the end, even where it was kept for a while.
        EXPECT_TRUE(poll_until([&] {
            const Resource_counts counts = registry->resource_counts();
            return counts.directories == 4 && counts.armed_directories == 4;
        })) << registry->resource_counts().directories;
        // Without this wait the loop below could run before the notice arrives, find no match and
        // pass without checking anything.
        ASSERT_TRUE(
            collector.wait_for([&](const Native_batch& batch) { return armed_notice(batch, new_root); }));
        for (const auto& batch : collector.batches()) {
            if (armed_notice(batch, new_root)) {
                EXPECT_EQ(batch.coverage_armed, c.continuity_kept);
            }
        }
    }
}
