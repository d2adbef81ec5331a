/*
 * Checks where protected profile records are stored, how large they may be, which permissions they
 * get and how failures are reported. Most tests start from plain_spec, change a field, and compare
 * the result of a call with the file or directory on disk under a temporary root. The fixture at
 * the end covers refusals by the file system: it prepares a tree, gives it to another user when
 * the tests run as root, takes away write permission, and runs the call in a child that sends its
 * result back as bytes.
 */
#include "companion/owner_only_permissions.h"
#include "companion/protected_profile_record.h"
#include "framework/profile_settings.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace sorvane::companion {
namespace {

using test::permission_bits;
using test::read_file;
using test::Temporary_root;
using test::write_file;

// Gives a valid request with a small cap. A cap of zero makes the request invalid, which several
// tests use.
Protected_profile_record_spec plain_spec(qint64 max_record_bytes = 64)
{
    Protected_profile_record_spec spec;
    spec.file_name = "plain.json";
    spec.max_record_bytes = max_record_bytes;
    spec.location = QStandardPaths::GenericDataLocation;
    return spec;
}

// Holds for the generic data location only; with the app local location, companion lies directly
// below the root.
QString storage_directory(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Brannoway/Sorvane/companion"));
}

TEST(Protected_profile_record, paths_follow_location_subdirectory_and_root)
{
    Protected_profile_record_spec app_local = plain_spec();
    app_local.location = QStandardPaths::AppLocalDataLocation;
    Protected_profile_record_spec nested = plain_spec();
    nested.subdirectory = QStringLiteral("devices/one");
    Protected_profile_record_spec no_name = plain_spec();
    // With a null file name the request has no path, so the table expects an empty text.
    no_name.file_name = nullptr;

    struct Case {
        const char* name;
        Protected_profile_record_spec spec;
        QString root;
        QString path;
    };
    // An absolute root is cleaned before use, so /r/x/../p becomes /r/p. A relative root or an
    // invalid request gives an empty path, which callers can tell from a real one.
    const Case cases[] = {
        {"generic data", plain_spec(), QStringLiteral("/r/x/../p"),
         QStringLiteral("/r/p/Brannoway/Sorvane/companion/plain.json")},
        {"app local data", app_local, QStringLiteral("/r"), QStringLiteral("/r/companion/plain.json")},
        {"subdirectory", nested, QStringLiteral("/r"),
         QStringLiteral("/r/Brannoway/Sorvane/companion/devices/one/plain.json")},
        {"relative root", plain_spec(), QStringLiteral("relative/root"), QString()},
        {"no file name", no_name, QStringLiteral("/r"), QString()},
        {"no size", plain_spec(0), QStringLiteral("/r"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(protected_profile_record_path(c.spec, c.root), c.path) << c.name;

    EXPECT_EQ(profile_record_path(Profile_record::account_identity_key, QStringLiteral("/r")),
              QStringLiteral("/r/Brannoway/Sorvane/companion/account_identity_key.dpapi"));
    EXPECT_EQ(profile_record_path(Profile_record::session_resume_record, QStringLiteral("/r")),
              QStringLiteral("/r/Brannoway/Sorvane/companion/session_resume_record-v1.json"));
}

TEST(Protected_profile_record, an_unknown_record_kind_does_nothing)
{
    const Temporary_root root;
    const auto unknown = static_cast<Profile_record>(4);
    // The calls below that take error fail without writing to it, so this text has to survive. For
    // an unknown kind the return value alone reports the failure.
    QString error = QStringLiteral("untouched");
    EXPECT_TRUE(profile_record_path(unknown, root.path()).isEmpty());
    EXPECT_FALSE(read_profile_record(unknown, root.path(), &error));
    EXPECT_FALSE(write_profile_record_atomically(unknown, "x", root.path(), &error));
    EXPECT_FALSE(ensure_profile_record_directory(unknown, root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_TRUE(QDir(root.path()).isEmpty());
}

TEST(Protected_profile_record, invalid_requests_and_unavailable_roots_are_refused)
{
    const Temporary_root root;
    QString error;
    EXPECT_FALSE(read_protected_profile_record(plain_spec(0), root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("profile record request is invalid"));
    // Five bytes against a cap of 4 make the request itself invalid. It is refused before any
    // directory is made, as the empty root below shows.
    EXPECT_FALSE(write_protected_profile_record_atomically(plain_spec(4), "12345", root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("profile record request is invalid"));
    EXPECT_FALSE(remove_protected_profile_record(plain_spec(0), root.path(), &error, true));
    EXPECT_EQ(error, QStringLiteral("profile record request is invalid"));
    EXPECT_TRUE(QDir(root.path()).isEmpty());

    // The second text still names a relative place after cleaning, since ./x/.. becomes a single
    // dot.
    for (const QString& relative : {QStringLiteral("relative"), QStringLiteral("./x/..")}) {
        EXPECT_FALSE(ensure_protected_profile_record_directory(plain_spec(), relative, &error));
        EXPECT_EQ(error, QStringLiteral("the profile data location is unavailable"));
        EXPECT_FALSE(write_protected_profile_record_atomically(plain_spec(), "x", relative, &error));
        EXPECT_EQ(error, QStringLiteral("the profile data location is unavailable"));
    }
}

TEST(Protected_profile_record, records_round_trip_up_to_their_cap)
{
    const Temporary_root root;
    // The cap is inclusive: eight bytes are written and read back, nine are refused.
    const Protected_profile_record_spec spec = plain_spec(8);
    QString error;

    EXPECT_FALSE(read_protected_profile_record(spec, root.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(storage_directory(root.path())).isDir()) << "a read creates the storage directory";

    ASSERT_TRUE(write_protected_profile_record_atomically(spec, "12345678", root.path(), &error))
        << qPrintable(error);
    EXPECT_EQ(read_protected_profile_record(spec, root.path(), &error), QByteArray("12345678"));

    EXPECT_FALSE(write_protected_profile_record_atomically(spec, "123456789", root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("profile record request is invalid"));
    // The refused write leaves the earlier record in place.
    EXPECT_EQ(read_file(protected_profile_record_path(spec, root.path())), QByteArray("12345678"));

    // Written past the record functions, since they would refuse nine bytes. The read has to check
    // the size on its own, and reports it differently from an invalid request.
    write_file(protected_profile_record_path(spec, root.path()), "123456789");
    EXPECT_FALSE(read_protected_profile_record(spec, root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("profile record is too large"));
}

TEST(Protected_profile_record, new_files_are_owner_only_and_existing_ones_keep_their_mode)
{
    // With no bits masked, the 0600 and 0700 below have to be set by the storage code.
    const test::Scoped_umask open_umask(0);
    const Temporary_root root;
    const Protected_profile_record_spec spec = plain_spec();
    QString error;
    ASSERT_TRUE(write_protected_profile_record_atomically(spec, "first", root.path(), &error))
        << qPrintable(error);
    const QString path = protected_profile_record_path(spec, root.path());
    EXPECT_EQ(permission_bits(path), 0600);
    EXPECT_EQ(permission_bits(storage_directory(root.path())), 0700);
    EXPECT_TRUE(profile_path_is_owner_only(path, &error));

    // Replacing a record keeps the mode of the file that was there, here 0640, so a write does not
    // narrow access that was widened earlier. The owner-only check reports it, and
    // secure_profile_path is what brings it back to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(write_protected_profile_record_atomically(spec, "second", root.path(), &error));
    EXPECT_EQ(read_file(path), QByteArray("second"));
    EXPECT_EQ(permission_bits(path), 0640);
    EXPECT_FALSE(profile_path_is_owner_only(path, &error));
    EXPECT_EQ(error, QStringLiteral("path is accessible outside its owner"));

    EXPECT_TRUE(secure_profile_path(path, false, &error));
    EXPECT_EQ(permission_bits(path), 0600);
}

TEST(Protected_profile_record, an_existing_storage_directory_is_made_owner_only)
{
    const Temporary_root root;
    ASSERT_TRUE(QDir().mkpath(storage_directory(root.path())));
    // Set by chmod, so that the starting mode does not depend on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(storage_directory(root.path())).constData(), 0755), 0);
    QString error;
    ASSERT_TRUE(ensure_protected_profile_record_directory(plain_spec(), root.path(), &error))
        << qPrintable(error);
    EXPECT_EQ(permission_bits(storage_directory(root.path())), 0700);
}

TEST(Protected_profile_record, removal_counts_a_missing_file_as_removed)
{
    const Temporary_root root;
    const Protected_profile_record_spec spec = plain_spec();
    QString error;
    ASSERT_TRUE(write_protected_profile_record_atomically(spec, "x", root.path(), &error));
    EXPECT_TRUE(remove_protected_profile_record(spec, root.path(), &error, false));
    EXPECT_FALSE(QFileInfo::exists(protected_profile_record_path(spec, root.path())));
    EXPECT_TRUE(remove_protected_profile_record(spec, root.path(), &error, true));

    Protected_profile_record_spec nested = spec;
    nested.subdirectory = QStringLiteral("devices");
    // Nothing was ever written under devices, yet removal succeeds, and the directory exists
    // afterwards.
    EXPECT_TRUE(remove_protected_profile_record(nested, root.path(), &error, false));
    EXPECT_TRUE(QFileInfo(protected_directory_path(nested, root.path())).isDir());
}

TEST(Protected_profile_record, the_standard_location_is_used_without_a_root)
{
    const Temporary_root home;
    const QByteArray previous_home = qgetenv("HOME");
    // The standard location follows HOME, so both the lookup and the write have to happen while it
    // points into the temporary directory.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QString error;
    const bool written =
        write_protected_profile_record_atomically(plain_spec(), "standard", QString(), &error);
    // Put back before the first ASSERT, which leaves the test on failure and would otherwise let
    // later tests run with the temporary home.
    qputenv("HOME", previous_home);

    ASSERT_TRUE(location.startsWith(home.path())) << qPrintable(location);
    ASSERT_TRUE(written) << qPrintable(error);
    EXPECT_EQ(read_file(QDir(location).filePath(QStringLiteral("Brannoway/Sorvane/companion/plain.json"))),
              QByteArray("standard"));
}

// Root ignores permissions, so each refusal runs in a child at another uid.
class Protected_profile_record_refusal : public testing::Test {
protected:
    void SetUp() override
    {
        // The child at another uid has to pass through the temporary root to reach the tree inside
        // it, and 0755 lets it do so.
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        owned = root.file_path(QStringLiteral("owned"));
        ASSERT_TRUE(QDir().mkpath(storage_directory(owned)));
        // Lists the directories from owned down to the storage directory, because mkpath creates
        // them for the current user and a handover of the top one alone would leave the rest with
        // that user.
        const QString paths[] = {owned, owned + QStringLiteral("/Brannoway"),
                                 owned + QStringLiteral("/Brannoway/Sorvane"), storage_directory(owned)};
        for (const QString& path : paths)
            ASSERT_TRUE(test::give_to_nobody_when_root(path));
    }

    // Folds success and error text into one byte array, the form in which a child hands back its
    // result.
    static QByteArray error_of(bool ok, const QString& error)
    {
        return ok ? QByteArray("ok") : error.toUtf8();
    }

    Temporary_root root;
    // The part of the tree handed to the child's user. The temporary root above it stays with the
    // test's own user, which the permission case relies on.
    QString owned;
};

TEST_F(Protected_profile_record_refusal, a_read_only_directory_refuses_creation_writes_and_removal)
{
    const Protected_profile_record_spec spec = plain_spec();
    QString error;
    ASSERT_TRUE(write_protected_profile_record_atomically(spec, "kept", owned, &error)) << qPrintable(error);
    // The record was written by the parent, so under root it would still belong to root and not to
    // the user the child runs as.
    ASSERT_TRUE(test::give_to_nobody_when_root(protected_profile_record_path(spec, owned)));
    const QString directory = storage_directory(owned);
    // Mode 0500 lets the owner list and enter the directory but not add or remove entries. It
    // already shuts out other users, and the refusals below show that the calls do not widen it to
    // 0700 for themselves.
    ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), 0500), 0);

    struct Case {
        const char* name;
        // Runs in the child, where changes to captured variables would not reach the parent. The
        // bodies therefore use an error text of their own and return it.
        std::function<QByteArray()> body;
        QByteArray expected;
        bool needs_another_owner;
    };
    const QString blocked = QDir(directory).filePath(QStringLiteral("sub"));
    Protected_profile_record_spec nested = spec;
    nested.subdirectory = QStringLiteral("sub");
    const Case cases[] = {
        {"descendant creation",
         [&] {
             QString e;
             return error_of(
                 create_profile_owned_directory(owned, QStringLiteral("Brannoway/Sorvane/companion/sub"), &e)
                     .has_value(),
                 e);
         },
         QStringLiteral("Could not create the Sorvane profile descendant: %1.").arg(blocked).toUtf8(), false},
        {"removal",
         [&] {
             QString e;
             return error_of(remove_protected_profile_record(spec, owned, &e, false), e);
         },
         "could not remove protected profile record", false},
        {"permissions of a file owned by another user",
         [&] {
             QString e;
             // Only the owner of a path or root may change its mode, and this directory was not
             // handed over in SetUp.
             return error_of(secure_profile_path(root.path(), true, &e), e);
         },
         QStringLiteral("could not establish owner-only permissions for %1").arg(root.path()).toUtf8(), true},
    };
    for (const Case& c : cases) {
        // Without root the child keeps this uid and owns the temporary root itself.
        if (c.needs_another_owner && !test::running_as_root())
            continue;
        const test::Child_outcome outcome = test::run_in_child(c.body, true);
        EXPECT_EQ(outcome.exit_code, 0) << c.name;
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }

    const test::Child_outcome write = test::run_in_child(
        [&] {
            QString e;
            return error_of(write_protected_profile_record_atomically(spec, "replaced", owned, &e), e);
        },
        true);
    EXPECT_NE(write.output, QByteArray("ok"));
    // An empty output also differs from ok, but would mean that the child gave no error text, so
    // both checks are needed.
    EXPECT_FALSE(write.output.isEmpty());
    ::chmod(QFile::encodeName(directory).constData(), 0700);
    // The old content shows that the failed write neither emptied nor replaced the record.
    EXPECT_EQ(read_file(protected_profile_record_path(spec, owned)), QByteArray("kept"));
}

TEST_F(Protected_profile_record_refusal, a_standard_location_that_cannot_be_made_is_named)
{
    const QString home = owned + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(test::give_to_nobody_when_root(home));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0500), 0);
    const test::Child_outcome outcome = test::run_in_child(
        [&]() -> QByteArray {
            // Changed in the child only, so there is nothing to restore in the parent.
            qputenv("HOME", QFile::encodeName(home));
            const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            QString e;
            const bool ok = ensure_protected_profile_record_directory(plain_spec(), QString(), &e);
            // The location is worked out from the child's HOME, so it is sent along as the first
            // line and the result follows as the second.
            return location.toUtf8() + '\n' + error_of(ok, e);
        },
        true);
    const QList<QByteArray> lines = outcome.output.split('\n');
    // Has to stop the test here, since a child that ended early may give fewer lines and lines[1]
    // would not exist.
    ASSERT_EQ(lines.size(), 2) << "exit " << outcome.exit_code << ": " << outcome.output.constData();
    // Builds the expected directory from the location the child reported, not from the parent's
    // own, which follows a different HOME.
    const QString expected_directory =
        QDir(QString::fromUtf8(lines[0])).filePath(QStringLiteral("Brannoway/Sorvane/companion"));
    EXPECT_EQ(QString::fromUtf8(lines[1]),
              QStringLiteral("could not create profile data directory %1").arg(expected_directory));
}

}
}
