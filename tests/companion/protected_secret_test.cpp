/*
 * Tests how small secrets are sealed into files under a profile root, from key derivation and
 * record layout to file modes and refusals. The storage tests each work in a temporary root of
 * their own: they write through the library, change the record or key file directly, and read
 * again. A read succeeds only with the same key file, the same context and an unchanged record, so
 * most tests break one of these three and compare the exact error text. The helpers fix one record
 * kind and one default context, which leaves the root and the bytes on disk as the things that
 * vary.
 */
#include "companion/aes_256_gcm.h"
#include "companion/companion_secret_key.h"
#include "companion/hkdf_sha256.h"
#include "companion/protected_profile_secret.h"
#include "storage_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace sorvane::companion {
namespace {

using test::read_file;
using test::Temporary_root;
using test::write_file;

// The context goes into the derivation of the subkey, so a record written with this value opens
// only with this value again.
const QByteArray context = "account:alice";

QString record_path(const QString& root)
{
    return profile_record_path(Profile_record::account_identity_key, root);
}

// The path is spelled out by hand, so moving the key file in the library makes these tests fail
// instead of following the move.
QString key_path(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Brannoway/Sorvane/companion/secret_key"));
}

// The result is empty on failure, which differs from a present but empty byte array. Tests that
// compare with QByteArray() rely on that difference.
std::optional<QByteArray> open_record(const QString& root, QString* error, const QByteArray& with = context)
{
    return read_profile_protected_secret(Profile_record::account_identity_key, with, root, error);
}

TEST(Companion_hkdf, meets_rfc_5869_test_case_1)
{
    const QByteArray key(22, '\x0b');
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c");
    const QByteArray info = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9");
    // 42 bytes are more than one 32-byte SHA-256 block, so the expansion has to run a second round
    // and cut it to 10 bytes. An output of 32 bytes or less would not reach that step.
    QByteArray output(42, '\0');
    ASSERT_TRUE(hkdf_sha256(key, salt, info, reinterpret_cast<unsigned char*>(output.data()), 42));
    EXPECT_EQ(output.toHex(),
              QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887"
                         "185865"));
}

TEST(Protected_profile_secret, a_sealed_record_has_its_fixed_layout_and_a_fresh_nonce)
{
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello",
                                                          context, root.path(), &error))
        << qPrintable(error);
    const QByteArray first = read_file(record_path(root.path()));
    // 41 bytes are 8 of header, 12 of nonce, 5 of ciphertext for "hello" and 16 of tag.
    ASSERT_EQ(first.size(), 41);
    // The explicit length 8 is needed because the header holds a null byte after the magic;
    // without it the literal would end at that null and lose the version byte.
    EXPECT_EQ(first.first(8), QByteArray("SGAIK1\0\1", 8));
    EXPECT_EQ(open_record(root.path(), &error), QByteArray("hello"));

    // The same secret, key and context are sealed again, so a difference between the two records
    // can come only from a new nonce. A repeated nonce under one key would break the secrecy that
    // GCM gives.
    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello",
                                                          context, root.path(), &error));
    const QByteArray second = read_file(record_path(root.path()));
    EXPECT_NE(first.sliced(8, 12), second.sliced(8, 12)) << "nonce";
    EXPECT_NE(first.sliced(20, 5), second.sliced(20, 5)) << "ciphertext";
    EXPECT_EQ(read_file(key_path(root.path())).size(), 32);
}

TEST(Protected_profile_secret, any_change_to_the_record_or_key_fails_authentication)
{
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello",
                                                          context, root.path(), &error));
    const QByteArray sealed = read_file(record_path(root.path()));
    ASSERT_EQ(sealed.size(), 41);

    // 83 damaged records are collected: 41 with one flipped bit, 41 shortened to 0 through 40
    // bytes, and one with a byte too many. The flips cover header, nonce, ciphertext and tag, so
    // no region may go unchecked.
    QList<std::pair<QString, QByteArray>> tampered;
    for (int i = 0; i < sealed.size(); ++i) {
        QByteArray flipped = sealed;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
        tampered.append({QStringLiteral("flipped byte %1").arg(i), flipped});
    }
    for (int size = 0; size < sealed.size(); ++size)
        tampered.append({QStringLiteral("truncated to %1").arg(size), sealed.first(size)});
    tampered.append({QStringLiteral("one byte appended"), sealed + '\0'});

    for (const auto& [name, bytes] : tampered) {
        write_file(record_path(root.path()), bytes);
        // The old text is cleared first, or a read that failed without setting an error would pass
        // on the message of the round before.
        error.clear();
        EXPECT_FALSE(open_record(root.path(), &error)) << qPrintable(name);
        EXPECT_EQ(error, QStringLiteral("protected secret is invalid")) << qPrintable(name);
    }

    // The intact record goes back and must open, which shows that the damaged reads left the key
    // alone. Only then can the failure with the other context be put down to the context.
    write_file(record_path(root.path()), sealed);
    ASSERT_EQ(open_record(root.path(), &error), QByteArray("hello"));
    EXPECT_FALSE(open_record(root.path(), &error, "account:bob"));
    EXPECT_EQ(error, QStringLiteral("protected secret is invalid"));

    // With the key file gone, the read makes a new random key, which cannot open the old record.
    // Losing the key file therefore loses the secrets sealed under it, and the caller sees the
    // same error as for a damaged record.
    QFile::remove(key_path(root.path()));
    EXPECT_FALSE(open_record(root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("protected secret is invalid"));
    EXPECT_EQ(read_file(key_path(root.path())).size(), 32) << "a new key replaced the removed one";
}

// Builds a record by hand with an empty secret, since the write call refuses one. This reaches the
// shortest record the reader accepts and the one a byte below it.
TEST(Protected_profile_secret, the_sealed_part_must_hold_at_least_version_nonce_and_tag)
{
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(ensure_profile_record_directory(Profile_record::account_identity_key, root.path(), &error));
    Key_bytes subkey;
    // The call takes the directory that holds the key, not the key file's own path. The read
    // further down opens the record only if it derives this same subkey from that directory and
    // context.
    ASSERT_TRUE(protected_secret_subkey(QFileInfo(key_path(root.path())).path(), context, subkey, &error));
    // The header is passed as associated data: it is stored in the clear but covered by the tag,
    // so a changed magic or version fails authentication too.
    const QByteArray associated_data("SGAIK1\0\1", 8);
    const QByteArray nonce(gcm_nonce_size, '\x07');
    QByteArray tag(gcm_tag_size, '\0');
    ASSERT_TRUE(aes_256_gcm_seal(subkey, nonce, associated_data, QByteArrayView(), nullptr, tag.data()));
    const QByteArray empty_secret_record = associated_data + nonce + tag;
    // The 7 bytes taken off are the six letters of the magic and its null. What remains is 1
    // version byte, 12 of nonce and 16 of tag, which makes 29.
    ASSERT_EQ(empty_secret_record.size() - 7, 29);

    write_file(record_path(root.path()), empty_secret_record);
    EXPECT_EQ(open_record(root.path(), &error), QByteArray());
    // One byte less leaves 28 after the magic and its null, too few for version, nonce and tag, so
    // the reader has to refuse it.
    write_file(record_path(root.path()), empty_secret_record.chopped(1));
    EXPECT_FALSE(open_record(root.path(), &error));
    EXPECT_EQ(error, QStringLiteral("protected secret is invalid"));
}

// One way to spoil the key file, with the error that both reading and writing must then report.
struct Key_file_case {
    const char* name;
    QByteArray key;
    int mode;
    bool other_owner;
    QString error;
};

// Writes a good record, replaces the key file with the one described, and expects both a read and
// a write to fail with the given error. It returns void because the ASSERT macros leave a function
// with a plain return.
void expect_key_file_refused(const Key_file_case& c)
{
    {
        const Temporary_root root;
        QString error;
        ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello",
                                                              context, root.path(), &error));
        write_file(key_path(root.path()), c.key);
        const QByteArray path = QFile::encodeName(key_path(root.path()));
        // The mode is set after the contents are written, so it holds whatever the umask or the
        // file's earlier mode was.
        ASSERT_EQ(::chmod(path.constData(), static_cast<mode_t>(c.mode)), 0);
        if (c.other_owner) {
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        }
        // Even sealing the same secret again would change the nonce, so equal bytes at the end
        // prove that the refused write never replaced the record.
        const QByteArray before = read_file(record_path(root.path()));

        EXPECT_FALSE(open_record(root.path(), &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "other",
                                                               context, root.path(), &error))
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(read_file(record_path(root.path())), before) << c.name;
    }
}

TEST(Protected_profile_secret, a_key_file_of_the_wrong_size_or_mode_is_refused)
{
    // The sizes lie one below and one above the 32 bytes of a key. The two mode cases use a key of
    // the right size and add one forbidden bit each, so only the mode can be the cause.
    const Key_file_case cases[] = {
        {"31 bytes", QByteArray(31, 'k'), 0600, false, QStringLiteral("the companion secret key is invalid")},
        {"33 bytes", QByteArray(33, 'k'), 0600, false, QStringLiteral("the companion secret key is invalid")},
        {"group readable", QByteArray(32, 'k'), 0640, false,
         QStringLiteral("path is accessible outside its owner")},
        {"other writable", QByteArray(32, 'k'), 0602, false,
         QStringLiteral("path is accessible outside its owner")},
    };
    // A failed ASSERT inside the helper returns only from the helper. This wrapper carries the
    // failure out and ends the loop.
    for (const Key_file_case& c : cases)
        ASSERT_NO_FATAL_FAILURE(expect_key_file_refused(c));
}

TEST(Protected_profile_secret, a_key_file_of_another_owner_is_refused)
{
    if (!test::running_as_root())
        GTEST_SKIP() << "only root can give the key file to another owner";
    // Size and mode are both right here, which leaves the owner as the only reason for the
    // refusal.
    expect_key_file_refused({"another owner", QByteArray(32, 'k'), 0600, true,
                             QStringLiteral("path is accessible outside its owner")});
}

// Checks the requests that are refused for their own arguments, before the contents of a record
// matter: no magic, an empty context, an empty secret, or a secret above the cap.
TEST(Protected_profile_secret, requests_without_magic_context_or_fitting_secret_are_refused)
{
    const Temporary_root root;
    Protected_profile_record_spec plain;
    plain.file_name = "plain.json";
    plain.max_record_bytes = 4096;
    // Adds a magic and a cap of 8 bytes to the same file name, so the nine characters of
    // "123456789" are one too many.
    Protected_profile_record_spec sealed = plain;
    sealed.magic = "SGTST1";
    sealed.max_secret_bytes = 8;
    const QString invalid = QStringLiteral("protected secret request is invalid");

    struct Case {
        const char* name;
        // Held by reference, so both specs must outlive the table; they are declared before it in
        // the same scope.
        const Protected_profile_record_spec& spec;
        QByteArray secret;
        QByteArray context;
    };
    const Case cases[] = {
        {"no magic", plain, "secret", context},
        {"empty context", sealed, "secret", QByteArray()},
        {"empty secret", sealed, QByteArray(), context},
        {"secret above its cap", sealed, "123456789", context},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(
            write_protected_profile_secret_atomically(c.spec, c.secret, c.context, root.path(), &error))
            << c.name;
        EXPECT_EQ(error, invalid) << c.name;
    }
    QString error;
    // The value starts as something other than none, so the later check proves that a refused
    // request also sets it.
    Protected_profile_read_failure failure = static_cast<Protected_profile_read_failure>(7);
    EXPECT_FALSE(read_protected_profile_secret(plain, context, root.path(), &error, &failure));
    EXPECT_EQ(error, invalid);
    EXPECT_EQ(failure, Protected_profile_read_failure::none);
    EXPECT_FALSE(read_protected_profile_secret(sealed, QByteArray(), root.path(), &error, nullptr));
    EXPECT_EQ(error, invalid);

    // This request is valid and fails only because no record exists. The directory is there
    // afterwards, but the key is not: reading a missing record must not create one.
    EXPECT_FALSE(read_protected_profile_secret(sealed, context, root.path(), &error, nullptr));
    EXPECT_FALSE(QFileInfo::exists(key_path(root.path()))) << "a missing record makes no key";
    EXPECT_TRUE(QDir(root.path()).exists(QStringLiteral("Brannoway/Sorvane/companion")));
}

// Writes nine bytes under a cap of 16 and reads them with a cap of 8. The record is authentic, as
// the read with the writer's spec shows, so the reader must report the size and not call the
// record invalid.
TEST(Protected_profile_secret, a_plaintext_above_the_readers_cap_is_refused)
{
    const Temporary_root root;
    Protected_profile_record_spec writer;
    writer.file_name = "sealed.bin";
    writer.max_record_bytes = 4096;
    writer.magic = "SGTST1";
    writer.max_secret_bytes = 16;
    Protected_profile_record_spec reader = writer;
    reader.max_secret_bytes = 8;
    QString error;
    ASSERT_TRUE(write_protected_profile_secret_atomically(writer, "123456789", context, root.path(), &error));
    EXPECT_EQ(read_protected_profile_secret(writer, context, root.path(), &error, nullptr),
              QByteArray("123456789"));
    EXPECT_FALSE(read_protected_profile_secret(reader, context, root.path(), &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("protected secret is too large"));
}

// The key belongs to a directory, not to a kind of record: the first two specs differ only in file
// name and share one, while the third lies in a subdirectory and gets another.
TEST(Protected_profile_secret, kinds_in_one_directory_share_its_key_and_subdirectories_have_their_own)
{
    const Temporary_root root;
    Protected_profile_record_spec first;
    first.file_name = "first.bin";
    first.max_record_bytes = 4096;
    first.magic = "SGTST1";
    first.max_secret_bytes = 64;
    Protected_profile_record_spec second = first;
    second.file_name = "second.bin";
    Protected_profile_record_spec nested = first;
    nested.subdirectory = QStringLiteral("devices");
    QString error;
    for (const Protected_profile_record_spec& spec : {first, second, nested})
        ASSERT_TRUE(write_protected_profile_secret_atomically(spec, "s", context, root.path(), &error));
    const QString directory = QDir(root.path()).filePath(QStringLiteral("Brannoway/Sorvane/companion"));
    EXPECT_TRUE(QFileInfo::exists(QDir(directory).filePath(QStringLiteral("secret_key"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(directory).filePath(QStringLiteral("devices/secret_key"))));
    EXPECT_NE(read_file(QDir(directory).filePath(QStringLiteral("secret_key"))),
              read_file(QDir(directory).filePath(QStringLiteral("devices/secret_key"))));
}

TEST(Protected_profile_secret, new_key_and_record_files_are_owner_only)
{
    // With a umask of 0 the system removes no permission bits, so the modes checked below must
    // have been asked for by the code itself. Under a usual umask part of a careless mode could be
    // hidden.
    const test::Scoped_umask open_umask(0);
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello",
                                                          context, root.path(), &error));
    EXPECT_EQ(test::permission_bits(record_path(root.path())), 0600);
    EXPECT_EQ(test::permission_bits(key_path(root.path())), 0600);
    EXPECT_EQ(test::permission_bits(QFileInfo(key_path(root.path())).path()), 0700);
}

// A save file follows a link at its path, a dangling one too: the key or record would land where it points.
TEST(Protected_profile_secret, no_key_or_record_is_written_through_a_symbolic_link)
{
    struct Case {
        const char* name;
        // Chooses which of the two files is replaced by a link before the write.
        QString (*path)(const QString&);
        bool target_exists;
    };
    const Case cases[] = {
        {"dangling link as the key", key_path, false},
        {"dangling link as the record", record_path, false},
        {"link as the record to a file outside", record_path, true},
    };
    for (const Case& c : cases) {
        const Temporary_root root;
        // The directory has to exist first, or the link could not be created in it.
        ASSERT_TRUE(
            ensure_profile_record_directory(Profile_record::account_identity_key, root.path(), nullptr));
        const QString target = QDir(root.path()).filePath(QStringLiteral("outside"));
        if (c.target_exists)
            write_file(target, "kept");
        const QString link = c.path(root.path());
        ASSERT_TRUE(QFile::link(target, link)) << c.name;
        QString error;
        EXPECT_FALSE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello",
                                                               context, root.path(), &error))
            << c.name;
        EXPECT_EQ(error, QStringLiteral("profile file is a symbolic link: %1").arg(link)) << c.name;
        // A dangling target must still be missing and an existing one still present, so the write
        // neither created nor removed the file behind the link.
        EXPECT_EQ(QFileInfo::exists(target), c.target_exists) << c.name;
        if (c.target_exists) {
            EXPECT_EQ(read_file(target), "kept") << c.name;
        }
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.name;
    }
}

// Collects every message Qt logs while it lives.
class Log_capture {
public:
    // Replaces the handler for the whole process and keeps the earlier one for the destructor.
    // Until then messages are only collected and not passed on.
    Log_capture() { previous_ = qInstallMessageHandler(&Log_capture::handle); }
    ~Log_capture() { qInstallMessageHandler(previous_); }
    // The text is static because the handler is a plain function without an object. It therefore
    // outlives each capture and is not emptied between them.
    static QString& text()
    {
        static QString captured;
        return captured;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { text() += message; }
    QtMessageHandler previous_;
};

// Runs successful and failing calls with a recognisable secret, then searches each file under the
// root, the collected errors and the log for it.
TEST(Protected_profile_secret, a_secret_appears_in_no_file_error_or_log)
{
    const QByteArray marker = "marker-7f3a9c1e-secret-bytes";
    // A leak may be encoded, so the hexadecimal and both Base64 forms are searched for as well as
    // the raw bytes.
    const QList<QByteArray> forms = {marker, marker.toHex(), marker.toBase64(),
                                     marker.toBase64(QByteArray::Base64UrlEncoding)};
    const Temporary_root root;
    const Log_capture log;
    QStringList errors;
    auto note = [&](const QString& error) { errors.append(error); };
    QString error;

    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, marker,
                                                          context, root.path(), &error));
    EXPECT_EQ(open_record(root.path(), &error), marker);
    open_record(root.path(), &error, "other context");
    note(error);
    const QByteArray sealed = read_file(record_path(root.path()));
    write_file(record_path(root.path()), sealed.chopped(1));
    open_record(root.path(), &error);
    note(error);
    // The full record is put back so that the next read fails on the size cap and not on the
    // missing byte.
    write_file(record_path(root.path()), sealed);
    Protected_profile_record_spec small;
    small.file_name = "account_identity_key.dpapi";
    small.max_record_bytes = 16384;
    small.magic = "SGAIK1";
    // Four bytes are far below the 28 of the marker, so the write is refused while it holds the
    // secret, a point where an error text could quote it.
    small.max_secret_bytes = 4;
    read_protected_profile_secret(small, context, root.path(), &error, nullptr);
    note(error);
    write_protected_profile_secret_atomically(small, marker, context, root.path(), &error);
    note(error);

    // Hidden and system files are included so that a temporary file left behind by a write is
    // searched too.
    QDirIterator files(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QByteArray bytes = read_file(path);
        for (const QByteArray& form : forms)
            EXPECT_FALSE(bytes.contains(form)) << qPrintable(path);
    }
    for (const QByteArray& form : forms) {
        EXPECT_FALSE(Log_capture::text().toUtf8().contains(form));
        for (const QString& text : errors)
            EXPECT_FALSE(text.toUtf8().contains(form)) << qPrintable(text);
    }
}

}
}
