#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/path_key.h"
#include "tests/filesystem_observation/batch_collector.h"
#include "tests/filesystem_observation/native_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>

using namespace qvx::filesystem_observation;
using sorvane::test::Batch_collector;
using sorvane::test::poll_until;
using sorvane::test::touch;
using namespace std::chrono_literals;

namespace {

bool make_directory(const QString& path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0755) == 0;
}

// count directories below root (root itself not counted): branches of 200, the last chain_length
// of them nested one in another below the first branch. Returns the deepest directory.
QString make_tree(const QString& root, int count, int chain_length)
{
    if (!make_directory(root))
        return {};
    QString deepest;
    const int spread = count - chain_length;
    for (int i = 0; i < spread; ++i) {
        const QString branch = root + QStringLiteral("/o%1").arg(i / 200);
        if (!make_directory(i % 200 == 0 ? branch : branch + QStringLiteral("/i%1").arg(i % 200)))
            return {};
    }
    deepest = root + QStringLiteral("/o0");
    for (int i = 0; i < chain_length; ++i) {
        deepest += QStringLiteral("/c%1").arg(i);
        if (!make_directory(deepest))
            return {};
    }
    return deepest;
}

bool names(const Native_batch& batch, const QString& path)
{
    for (const auto& event : batch.events) {
        if (event.path == path || event.other_path == path)
            return true;
    }
    return false;
}

constexpr unsigned long long plenty = std::numeric_limits<unsigned long long>::max();

// The registry limits the application passes at start-up.
constexpr detail::direct_limits_t application_limits{4096, 67108864, 1, 8388608, true};

}

TEST(Large_trees, under_the_application_limits_the_registration_count_binds_once_plans_fit)
{
    struct Case {
        const char* name;
        int directories;
        detail::direct_limits_t limits;
        const char* refusal;
        // Registrations held once the tree has settled; 0 where the plan budget decides when.
        int armed;
    };
    constexpr detail::direct_limits_t plans_raised{application_limits.native_registration_limit,
                                                   application_limits.native_memory_limit, 1, plenty, true};
    // With the root's parent, 4,000 directories are 4,001 registrations of the 4,096 allowed, and
    // their native memory is well inside its budget.
    const Case cases[] = {
        {"4000 directories", 4000, plans_raised, "", 4001},
        {"5000 directories", 5000, plans_raised, "Native directory registration budget exhausted", 4096},
        // At about 5 KiB of plan bytes a directory, the application's plan budget stops the
        // expansion first, near 1,600 directories.
        {"4000 directories within the application's plan budget", 4000, application_limits,
         "Directory expansion memory budget exhausted", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        const QString root = qvx::path_name::normalized(temp.path()) + "/tree";
        ASSERT_FALSE(make_tree(root, c.directories - 1, 0).isEmpty());
        auto registry = std::make_shared<detail::Direct_registry>(c.limits);
        Batch_collector collector;
        Native_watcher watcher(collector.callback(), Watch_mode::recursive, "large", nullptr, {}, {});
        watcher.set_direct_registry(registry);
        watcher.set_directories({root});
        const auto settled = [&] {
            return QString(c.refusal).isEmpty() ? watcher.covers_directory(root)
                                                : watcher.coverage_status(root).reason == c.refusal;
        };
        ASSERT_TRUE(poll_until(settled, 300s)) << watcher.coverage_status(root).reason.toStdString();
        if (c.armed != 0) {
            EXPECT_EQ(registry->resource_counts().armed_directories, c.armed);
        }
        // The interest directory is armed before anything below it, so its changes are seen either way.
        const QString file = root + "/changed.txt";
        touch(file);
        EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) { return names(batch, file); }, 30s));
    }
}

TEST(Large_trees, a_tree_of_50000_directories_settles_covered_and_reports_its_deepest_directory)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path()) + "/tree";
    constexpr int directories = 50000;
    const QString deepest = make_tree(root, directories - 1, 20);
    ASSERT_FALSE(deepest.isEmpty());
    auto registry =
        std::make_shared<detail::Direct_registry>(detail::direct_limits_t{1 << 20, plenty, 1, plenty, true});
    Batch_collector collector;
    Native_watcher watcher(collector.callback(), Watch_mode::recursive, "large", nullptr, {}, {});
    watcher.set_direct_registry(registry);
    const auto started = std::chrono::steady_clock::now();
    watcher.set_directories({root});
    ASSERT_TRUE(poll_until([&] { return watcher.covers_directory(root); }, 1200s))
        << watcher.coverage_status(root).reason.toStdString();
    const auto settled_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    RecordProperty("settle_seconds", QString::number(settled_in.count(), 'f', 1).toStdString());
    const Resource_counts counts = registry->resource_counts();
    // Every directory and the root's parent.
    EXPECT_EQ(counts.directories, directories + 1);
    EXPECT_EQ(counts.armed_directories, directories + 1);
    EXPECT_EQ(counts.pending_directories, 0);

    const QString file = deepest + "/written.txt";
    touch(file);
    EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) { return names(batch, file); }, 30s));
}
