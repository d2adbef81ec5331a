/*
 * Checks that an installation identifier is made on first use, stored under the given root and
 * read back unchanged, and that malformed stored values are refused without being replaced. The
 * tests work in temporary roots and look at the file through installation_id_path, so the loader's
 * results are compared with the bytes on disk. Failures are compared with their exact text, which
 * names the file.
 */
#include "companion/profile_identifier.h"
#include "storage_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

namespace sorvane::companion {
namespace {

using test::read_file;
using test::Temporary_root;
using test::write_file;

QString installation_id_path(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Brannoway/Sorvane/companion/installation_id"));
}

TEST(Profile_identifier, a_new_identifier_is_a_lower_case_uuid_kept_for_later_calls)
{
    // A zero umask takes away no permission bits, so the 0600 expected below has to come from the
    // code that creates the file.
    const test::Scoped_umask open_umask(0);
    const Temporary_root root;
    // The old text has to be gone after a successful call.
    QString error = QStringLiteral("stale");
    const std::optional<QString> first = load_or_create_installation_id(root.path(), &error);
    ASSERT_TRUE(first) << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(first->size(), 36);
    EXPECT_EQ(*first, first->toLower());
    EXPECT_FALSE(QUuid::fromString(*first).isNull());
    EXPECT_EQ(read_file(installation_id_path(root.path())), first->toUtf8());
    EXPECT_EQ(test::permission_bits(installation_id_path(root.path())), 0600);

    EXPECT_EQ(load_or_create_installation_id(root.path(), &error), first);
    const std::optional<QString> client = load_or_create_profile_identifier(
        QStandardPaths::GenericDataLocation, QStringLiteral("Brannoway/Sorvane/companion"),
        QStringLiteral("client_id"), root.path(), &error);
    ASSERT_TRUE(client);
    EXPECT_NE(client, first);
}

TEST(Profile_identifier, a_stored_identifier_must_be_exactly_canonical)
{
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(load_or_create_installation_id(root.path(), &error));
    const QByteArray canonical = "4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c33";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Several rows are 36 characters long, such as the 32 hex digits without hyphens plus 0000, so
    // a length check alone could not refuse them.
    const Case cases[] = {
        {"upper case", canonical.toUpper()},
        {"braces", '{' + canonical + '}'},
        {"trailing line end", canonical + '\n'},
        {"nil uuid", "00000000-0000-0000-0000-000000000000"},
        {"one character short", canonical.chopped(1)},
        {"empty", QByteArray()},
        {"not a uuid", QByteArray(36, 'z')},
        {"without hyphens, padded", QByteArray(canonical).replace('-', "") + "0000"},
    };
    for (const Case& c : cases) {
        write_file(installation_id_path(root.path()), c.bytes);
        EXPECT_FALSE(load_or_create_installation_id(root.path(), &error)) << c.name;
        EXPECT_EQ(error,
                  QStringLiteral("Installation identity '%1' is unavailable: stored identity is invalid.")
                      .arg(installation_id_path(root.path())))
            << c.name;
        EXPECT_EQ(read_file(installation_id_path(root.path())), c.bytes) << c.name << ": left untouched";
    }
    // The unpadded lower-case form is accepted from the same path, so the refusals above were due
    // to the bytes and not to the place.
    write_file(installation_id_path(root.path()), canonical);
    EXPECT_EQ(load_or_create_installation_id(root.path(), &error), QString::fromLatin1(canonical));
}

TEST(Profile_identifier, a_directory_failure_is_named_with_the_file)
{
    const Temporary_root root;
    ASSERT_TRUE(QDir().mkpath(root.file_path(QStringLiteral("Brannoway/Sorvane"))));
    const QString blocking = root.file_path(QStringLiteral("Brannoway/Sorvane/companion"));
    // A plain file at this path makes the directory impossible to create, even for root.
    write_file(blocking, "a file where the directory belongs");
    QString error;
    EXPECT_FALSE(load_or_create_installation_id(root.path(), &error));
    // The inner sentence keeps its own full stop.
    EXPECT_EQ(error,
              QStringLiteral("Installation identity '%1' is unavailable: The Sorvane profile descendant is "
                             "not a directory: %2..")
                  .arg(installation_id_path(root.path()), blocking));

    // The message still joins the relative root and the file name, although that root is never
    // used for storage.
    EXPECT_FALSE(load_or_create_installation_id(QStringLiteral("relative"), &error));
    EXPECT_EQ(error, QStringLiteral("Installation identity '%1' is unavailable: the profile data location is "
                                    "unavailable.")
                         .arg(QStringLiteral("relative/Brannoway/Sorvane/companion/installation_id")));
}

}
}
