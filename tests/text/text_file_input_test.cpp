/*
 * Checks how a requested path becomes a text document: links are resolved, the size is held
 * against limits, the bytes are read and tested for binary content and valid UTF-8, and the result
 * carries either the content or an error code with its texts. The fixture's helpers create files
 * and links in a temporary directory. Tests of the whole description call prepare_text_document,
 * while those about limits, blocks and blocking mostly call read_text_document_file directly. The
 * last test feeds bytes to the decoding functions without any file.
 */
#include "logging/user_path.h"
#include "text/prepared_text_document.h"
#include "text/text_document_input_path.h"
#include "text/text_document_read.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

// GoogleTest builds a new fixture for each test, so equal file names in two tests do not meet. The
// temporary directory is removed together with the fixture.
class Text_file_input_test : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // directory path.
    void SetUp() override { ASSERT_TRUE(directory.isValid()); }

    // The canonical spelling, since the temporary directory itself may lie below a link.
    QString path(const QString& relative) const { return QDir(root()).filePath(relative); }
    QString root() const { return QFileInfo(directory.path()).canonicalFilePath(); }

    // Opening for writing truncates, so loops can reuse one name for all their cases. The local
    // QFile closes on return, which flushes the bytes before the caller reads them. Parent
    // directories must already exist.
    QString write(const QString& relative, const QByteArray& bytes) const
    {
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The target is stored exactly as given, so it may be relative or missing. A failed ASSERT
    // leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    void link(const QString& target, const QString& relative) const
    {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()),
            0);
    }

    // The empty arguments mean that no document is open and no path has a limit of its own. The
    // default limit of 0 sets no limit beyond the editor's ceiling.
    std::shared_ptr<qvx::Prepared_text_document> prepare(const QString& file, qint64 limit = 0) const
    {
        return qvx::prepare_text_document(file, limit, {}, {});
    }

    QTemporaryDir directory;
};

// An empty error_code marks content that must be accepted. The newline_mode is compared only for
// those rows, so its value in a refused row has no effect.
struct Content_case {
    const char* name;
    QByteArray bytes;
    const char* newline_mode;
    const char* error_code;
};

TEST_F(Text_file_input_test, content_is_described_or_refused_with_its_reason)
{
    const QByteArray bom("\xEF\xBB\xBF");
    // The first line end decides the mode: "a\rb\r\nc" meets a lone CR first and gives "cr", and
    // text without a line end gives "lf". The NUL case passes its length because a QByteArray
    // built from a plain C string would stop at the zero and hold just "a".
    const Content_case cases[] = {
        {"bom and crlf", bom + "a\r\nb\r\n", "crlf", ""},
        {"lone cr", "a\rb\r\nc", "cr", ""},
        {"cr ending the bytes", "a\r", "cr", ""},
        {"lf then crlf: the first line end wins", "a\nb\r\nc\r\n", "lf", ""},
        {"no line end", "abc", "lf", ""},
        {"empty file", "", "lf", ""},
        {"form feed and delete are text", "a\x0C\x7F\tb\n", "lf", ""},
        {"nul", QByteArray("a\0b", 3), "lf", "binary"},
        {"escape", "a\x1B[0m", "lf", "binary"},
        {"vertical tab", "a\x0B", "lf", "binary"},
        {"invalid byte pair", "\xC3\x28", "lf", "invalid_utf8"},
        {"overlong slash", "\xC0\xAF", "lf", "invalid_utf8"},
        {"surrogate", "\xED\xA0\x80", "lf", "invalid_utf8"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "lf", "invalid_utf8"},
        {"truncated sequence", "ab\xE2\x82", "lf", "invalid_utf8"},
        {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "lf", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = prepare(write(QStringLiteral("case.txt"), c.bytes));
        EXPECT_EQ(document->error_code, QString::fromLatin1(c.error_code));
        // The view makes this a comparison of characters; == between two const char pointers would
        // compare addresses.
        if (QByteArrayView(c.error_code) == "binary") {
            EXPECT_EQ(document->error_text, QStringLiteral("The file appears to be binary."));
            EXPECT_EQ(document->error_detail,
                      QStringLiteral("Binary files cannot be edited in the text editor."));
        } else if (QByteArrayView(c.error_code) == "invalid_utf8") {
            EXPECT_EQ(document->error_text, QStringLiteral("The file is not valid UTF-8 text."));
            EXPECT_EQ(document->error_detail,
                      QStringLiteral("The editor only opens UTF-8 text without replacement."));
        }
        if (document->error_code.isEmpty()) {
            EXPECT_EQ(document->bytes, c.bytes);
            EXPECT_EQ(document->newline_mode, QString::fromLatin1(c.newline_mode));
            EXPECT_EQ(document->fingerprint, QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256))
                << "the fingerprint covers every byte, the byte-order mark too";
            EXPECT_EQ(document->utf8_bom, c.bytes.startsWith(bom));
            EXPECT_EQ(document->size, c.bytes.size());
            EXPECT_TRUE(document->exists);
        } else {
            EXPECT_TRUE(document->bytes.isEmpty()) << "no failure keeps bytes";
            EXPECT_TRUE(document->fingerprint.isEmpty());
        }
    }
}

TEST_F(Text_file_input_test, a_document_is_described_by_its_path_and_type)
{
    const QString file = write(QStringLiteral("notes.txt"), "hello\n");
    const auto document = qvx::prepare_text_document(QStringLiteral("file://") + file, 0, {}, {});
    EXPECT_EQ(document->input_path, file);
    EXPECT_EQ(document->path, file);
    EXPECT_EQ(document->title, QStringLiteral("notes.txt"));
    EXPECT_EQ(document->mime_type, QStringLiteral("text/plain"));
    EXPECT_TRUE(document->modified.isValid());
    EXPECT_TRUE(document->accepted);
    EXPECT_FALSE(document->already_open);
}

TEST_F(Text_file_input_test, byte_limits_hold_at_the_boundary_and_per_path)
{
    const QString file = write(QStringLiteral("ten.txt"), "0123456789");
    EXPECT_TRUE(prepare(file, 10)->error_code.isEmpty()) << "a file of exactly the limit is read";
    const auto refused = prepare(file, 9);
    EXPECT_EQ(refused->error_code, QStringLiteral("too_large"));
    EXPECT_EQ(refused->error_text, QStringLiteral("The file is too large to open in the editor."));
    EXPECT_EQ(refused->error_detail, QStringLiteral("File size: 10 bytes. Limit: 9 bytes."));
    EXPECT_TRUE(refused->bytes.isEmpty());
    EXPECT_EQ(refused->size, 10) << "a refused document still describes its file";

    // The entry for this path replaces the general limit instead of being combined with it: 10
    // bytes exceed 9 but pass under 100. The key is the normalized path, not the spelling the
    // caller happened to use.
    const QHash<QString, long long> per_path{{qvx::normalize_user_path(file), 100}};
    const auto allowed = qvx::prepare_text_document(file, 9, {}, per_path);
    EXPECT_TRUE(allowed->error_code.isEmpty());
    EXPECT_EQ(allowed->maximum_file_bytes, 100);
}

// The editor cannot hold a document of 2 GiB or more, so such a file is refused even without a limit.
TEST_F(Text_file_input_test, files_of_two_gibibytes_are_refused_whatever_the_limit)
{
    const QString file = path(QStringLiteral("huge.txt"));
    QFile huge(file);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Growing the file by resize writes no data, so on a file system with holes the test needs
    // hardly any disk space.
    ASSERT_TRUE(huge.resize(qint64(1) << 31)) << "a sparse file";
    huge.close();
    // Zero and a negative value set no limit, and 2^40 is far above the file's size. In each case
    // the ceiling applies: the file has 2^31 = 2147483648 bytes, one more than the 2147483647
    // named in the message.
    for (const qint64 limit : {qint64(0), qint64(-1), qint64(1) << 40}) {
        SCOPED_TRACE(limit);
        const auto result = qvx::read_text_document_file(file, limit);
        EXPECT_EQ(result.error_code, QStringLiteral("too_large"));
        EXPECT_EQ(result.error_detail,
                  QStringLiteral("File size: 2147483648 bytes. Limit: 2147483647 bytes."));
    }
}

// Bytes this process has read so far, as the kernel counts them.
qint64 bytes_read_by_process()
{
    // The kernel's rchar counts bytes returned by read calls even when they come from the cache or
    // from a hole, so a sparse file counts in full. Reading this file adds to the counter too, but
    // only a little.
    QFile io(QStringLiteral("/proc/self/io"));
    EXPECT_TRUE(io.open(QIODevice::ReadOnly));
    // A line looks like "rchar: 1234". The prefix is six characters long, so mid(6) leaves " 1234"
    // for trimming and conversion.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    ADD_FAILURE() << "no rchar line";
    return 0;
}

// The binary test runs on each block as it is read: a sparse file of 2 GiB - 1 zeros is refused after its
// first block instead of after 2 GiB of reading and memory. The verdict is still that of the whole content.
TEST_F(Text_file_input_test, a_binary_byte_ends_the_read_at_its_block)
{
    const QString zeros = path(QStringLiteral("zeros.bin"));
    QFile sparse(zeros);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // This is the largest size the length check lets through, so the refusal has to come from the
    // content.
    ASSERT_TRUE(sparse.resize(qvx::text_document_byte_ceiling));
    sparse.close();
    // The counter covers the whole process since its start, so only the difference between two
    // readings says anything about this call.
    const qint64 before = bytes_read_by_process();
    const auto refused = qvx::read_text_document_file(zeros, 0);
    const qint64 read = bytes_read_by_process() - before;
    EXPECT_EQ(refused.error_code, QStringLiteral("binary"));
    EXPECT_EQ(refused.error_text, QStringLiteral("The file appears to be binary."));
    EXPECT_EQ(refused.error_detail, QStringLiteral("Binary files cannot be edited in the text editor."));
    EXPECT_TRUE(refused.bytes.isEmpty());
    // 16 MiB leaves ample room for one block and for reading the counter, yet is less than a
    // hundredth of the file, so reading to the end cannot pass.
    EXPECT_LT(read, qint64(16) << 20) << read << " bytes read";

    // The cases place the deciding bytes around multiples of 1048576. In the edge case 1048575
    // letters come first, so the euro sign has one byte in the first mebibyte and two in the next;
    // validating each piece alone would wrongly reject it.
    const qsizetype mebibyte = 1 << 20;
    const QByteArray text(mebibyte, 'a');
    const QByteArray euro("\xE2\x82\xAC");
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error_code;
    } cases[] = {
        {"binary byte right after the first mebibyte", text + '\x01' + text, "binary"},
        {"binary byte last of three mebibytes", text + text + text.left(mebibyte - 1) + '\x1B', "binary"},
        {"invalid utf-8 first, binary byte later: binary wins", "\xC3(" + text + text + '\0', "binary"},
        {"a character across the first mebibyte's edge", text.left(mebibyte - 1) + euro + text, ""},
        {"a sequence cut at the edge and never finished", text.left(mebibyte - 1) + euro.left(2) + text,
         "invalid_utf8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = qvx::read_text_document_file(write(QStringLiteral("case.txt"), c.bytes), 0);
        EXPECT_EQ(result.error_code, QString::fromLatin1(c.error_code));
        // Large content must come back unchanged, with nothing lost or doubled where blocks meet,
        // and a failure must return no bytes.
        EXPECT_EQ(result.bytes, result.error_code.isEmpty() ? c.bytes : QByteArray());
    }
}

TEST_F(Text_file_input_test, paths_that_are_no_regular_file_fail_without_blocking)
{
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(root()).mkdir(QStringLiteral("folder"));
    for (const QString& unreadable : {fifo, path(QStringLiteral("folder"))}) {
        SCOPED_TRACE(unreadable.toStdString());
        // The read runs on its own thread so that the test can stop waiting for it. The path is
        // captured by value, which keeps the task independent of the loop variable.
        auto read = std::async(std::launch::async,
                               [unreadable] { return qvx::read_text_document_file(unreadable, 0); });
        // Only a bound for a hang: opening a FIFO for reading before checking it waits for a writer.
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // The future's destructor waits for its task, so failing right away would hang the
            // test as well. Opening the FIFO for both reading and writing does not wait on Linux
            // and supplies the writer that a blocked open needs.
            const int release = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
            read.wait();
            ::close(release);
            FAIL() << "reading blocked";
        }
        const auto result = read.get();
        EXPECT_EQ(result.error_code, QStringLiteral("file_unavailable"));
        EXPECT_EQ(result.error_text, QStringLiteral("This path is not a regular file."));
        EXPECT_EQ(result.error_detail, unreadable);
    }
}

TEST_F(Text_file_input_test, missing_paths_are_reported_as_missing)
{
    // An empty path counts as missing and is not taken for the current directory; the message then
    // ends after the colon and space.
    const auto empty = prepare(QString());
    EXPECT_EQ(empty->error_code, QStringLiteral("missing_file"));
    EXPECT_EQ(empty->error_text, QStringLiteral("File not found: "));

    const QString missing = path(QStringLiteral("missing.txt"));
    const auto document = prepare(missing);
    EXPECT_EQ(document->error_code, QStringLiteral("missing_file"));
    EXPECT_EQ(document->error_text, QStringLiteral("File not found: %1").arg(missing));
    EXPECT_EQ(document->error_detail, missing);
    EXPECT_FALSE(document->exists);
    EXPECT_FALSE(document->modified.isValid());
}

// Root reads any file, so the refusal is checked in a helper that has given up the rights to read past
// permissions: it stays this user, so it reaches the build and the file's directory wherever they lie.
TEST_F(Text_file_input_test, an_unreadable_file_is_reported_as_unavailable)
{
    const QString file = write(QStringLiteral("secret.txt"), "hidden\n");
    // Clears every permission bit. The fixture can still delete the file, since removal needs
    // write access to the directory, not to the file.
    ASSERT_TRUE(QFile::setPermissions(file, {}));
    QProcess helper;
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_file_read_helper"), {file});
    ASSERT_TRUE(helper.waitForFinished(60000)) << helper.errorString().toStdString();
    // Checked before the output, so that a helper that failed shows its own error text instead of
    // a puzzling field count.
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const QByteArray output = helper.readAllStandardOutput();
    // The helper prints the error code and the error text with a tab between them. Trimming
    // removes the final line end, but would also take the tab if the text were empty, and the
    // count below would then be 1.
    const QList<QByteArray> fields = output.trimmed().split('\t');
    ASSERT_EQ(fields.size(), 2) << "the helper printed: " << output.toStdString();
    EXPECT_EQ(fields[0], "file_unavailable");
    EXPECT_EQ(fields[1], "The file cannot be read.");
}

TEST_F(Text_file_input_test, the_read_callback_and_the_open_list_spare_the_read)
{
    const QString file = write(QStringLiteral("open.txt"), "content\n");
    // The callback's verdict stands in for reading the file. It supplies bytes along with an error
    // to check that a refusal drops them, and the document then gets no fingerprint and no MIME
    // type either.
    const auto refused = qvx::prepare_text_document(file, 0, {}, {}, [](const qvx::Prepared_text_document&) {
        qvx::Text_document_read_result verdict;
        verdict.bytes = "ignored";
        verdict.error_text = QStringLiteral("Refused.");
        verdict.error_code = QStringLiteral("refused");
        return verdict;
    });
    EXPECT_FALSE(refused->accepted);
    EXPECT_EQ(refused->error_code, QStringLiteral("refused"));
    EXPECT_TRUE(refused->bytes.isEmpty());
    EXPECT_TRUE(refused->fingerprint.isEmpty());
    EXPECT_TRUE(refused->mime_type.isEmpty());

    // A path in the open list skips the content but not the look at the file: existence,
    // modification time and the size of 8 bytes for "content\n" are still filled in.
    const auto open = qvx::prepare_text_document(file, 0, {qvx::normalize_user_path(file)}, {});
    EXPECT_TRUE(open->already_open);
    EXPECT_TRUE(open->bytes.isEmpty()) << "the open session's content is used";
    EXPECT_TRUE(open->exists);
    EXPECT_EQ(open->size, 8);
    EXPECT_TRUE(open->modified.isValid());
}

TEST_F(Text_file_input_test, paths_resolve_through_real_links)
{
    QDir(root()).mkpath(QStringLiteral("real/sub"));
    const QString real = path(QStringLiteral("real"));
    ASSERT_NO_FATAL_FAILURE(link(real, QStringLiteral("linked")));
    // The system resolves a relative target from the directory holding the link, here the root, so
    // relative_link leads to real/sub.
    ASSERT_NO_FATAL_FAILURE(link(QStringLiteral("real/sub"), QStringLiteral("relative_link")));
    ASSERT_NO_FATAL_FAILURE(link(path(QStringLiteral("nowhere/target.txt")), QStringLiteral("dangling")));
    // symlink does not require its target to exist, which allows the first half of the cycle to be
    // made before the second.
    ASSERT_NO_FATAL_FAILURE(link(path(QStringLiteral("cycle_b")), QStringLiteral("cycle_a")));
    ASSERT_NO_FATAL_FAILURE(link(path(QStringLiteral("cycle_a")), QStringLiteral("cycle_b")));
    const QString existing = write(QStringLiteral("real/sub/here.txt"), "x");

    // The relative requests below and the anchoring check are resolved from the working directory,
    // so it has to be the root before they run.
    QDir::setCurrent(root());
    struct Case {
        const char* name;
        QString requested;
        QString resolved;
    };
    // A new file has no canonical path yet, so its existing directory is resolved and the name
    // added: linked/new.txt becomes real/new.txt. A dangling link yields its absent target, while
    // a cycle has no end to reach and the request is returned as anchored.
    const Case cases[] = {
        {"file url", QStringLiteral("file://") + existing, existing},
        {"file url in capitals", QStringLiteral("FILE://") + existing, existing},
        {"relative path", QStringLiteral("real/sub/here.txt"), existing},
        {"existing file through a link", path(QStringLiteral("linked/sub/here.txt")), existing},
        {"new file through a linked directory", path(QStringLiteral("linked/new.txt")), real + "/new.txt"},
        {"parent step below a linked directory", path(QStringLiteral("linked/sub/../new.txt")),
         real + "/new.txt"},
        {"relative link target", QStringLiteral("relative_link/new.txt"), real + "/sub/new.txt"},
        {"dangling link", path(QStringLiteral("dangling")), path(QStringLiteral("nowhere/target.txt"))},
        {"link cycle keeps the anchored path", path(QStringLiteral("cycle_a/x.txt")),
         path(QStringLiteral("cycle_a/x.txt"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvx::resolve_text_document_input_path(c.requested), c.resolved);
    }
    // An empty request stays empty; anchoring it would turn it into the working directory.
    EXPECT_EQ(qvx::resolve_text_document_input_path(QString()), QString());
    // The "a/.." must survive because a could be a link: the parent step then means the parent of
    // the link's target, which is lost once the text is shortened to "b".
    EXPECT_EQ(qvx::text::anchor_document_input_path(QStringLiteral("a/../b")), root() + "/a/../b")
        << "anchoring does not clean";

    // The document keeps both spellings: path is the resolved file, input_path the one requested
    // through the link.
    const auto through_link = prepare(path(QStringLiteral("linked/sub/here.txt")));
    EXPECT_EQ(through_link->path, existing);
    EXPECT_EQ(through_link->input_path, path(QStringLiteral("linked/sub/here.txt")));
    EXPECT_EQ(through_link->title, QStringLiteral("here.txt")) << "the name asked for, not the target's";
}

TEST(Text_document_decoding, a_leading_byte_order_mark_is_kept_as_a_character)
{
    // The literal is split because a hex escape takes every hex digit that follows, and the letter
    // a is one. The three mark bytes become the single character U+FEFF at the front of the text.
    EXPECT_EQ(qvx::decode_text_document_body("\xEF\xBB\xBF"
                                             "a\n"),
              QStringLiteral(u"\uFEFFa\n"));
    EXPECT_EQ(qvx::decode_text_document_body("a\xFF"), QStringLiteral(u"a\uFFFD"));
    // C3 and A9 together encode one character. Given in two separate calls, each must become a
    // replacement character; a decoder that remembered the C3 would join them.
    EXPECT_EQ(qvx::decode_text_document_body("\xC3"), QStringLiteral(u"\uFFFD")) << "no state carried over";
    EXPECT_EQ(qvx::decode_text_document_body("\xA9"), QStringLiteral(u"\uFFFD"));
    // Tab, form feed, CR, LF, delete and bytes above 7F all count as text here. The check below
    // takes 1F, the last control code before the space.
    EXPECT_FALSE(qvx::text_document_contains_binary_bytes("tab\tff\x0C"
                                                          "cr\r\n\x7F\xC3\xA9"));
    EXPECT_TRUE(qvx::text_document_contains_binary_bytes("\x1F"));
}

}
