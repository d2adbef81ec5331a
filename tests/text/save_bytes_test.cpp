/*
 * Checks the helpers used around saving a document: converting line ends, comparing contents
 * without regard to line-end style, and wording and logging file errors. The first three tests are
 * tables of input and expected result. The last one listens to the shared logger while it reports
 * the same failing file again and again, so its calls depend on their order: each builds on what
 * the earlier ones left remembered.
 */
#include "logging/qvx_logger.h"
#include "text/document_file_failure.h"
#include "text/save_bytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qvx::text::Document_file_step;

TEST(Save_bytes, line_ends_take_the_document_style_and_the_byte_order_mark_stays)
{
    // Holds each kind of line end: CRLF, a lone CR, LF and a CR at the very end. The literal is
    // split after the mark because a hexadecimal escape would otherwise take in the following "a"
    // as another digit.
    const QByteArray mixed("\xEF\xBB\xBF"
                           "a\r\nb\rc\nd\r");
    // Style names are matched exactly: "CRLF" in capitals is treated like an empty style and gives
    // LF.
    const struct {
        const char* style;
        QByteArray expected;
    } cases[] = {
        {"lf", "\xEF\xBB\xBF"
               "a\nb\nc\nd\n"},
        {"crlf", "\xEF\xBB\xBF"
                 "a\r\nb\r\nc\r\nd\r\n"},
        {"cr", "\xEF\xBB\xBF"
               "a\rb\rc\rd\r"},
        {"", "\xEF\xBB\xBF"
             "a\nb\nc\nd\n"},
        {"CRLF", "\xEF\xBB\xBF"
                 "a\nb\nc\nd\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(qvx::text::normalized_save_bytes(mixed, QString::fromLatin1(c.style)), c.expected);
    }
    // Without a byte order mark in the input, none is added.
    EXPECT_EQ(qvx::text::normalized_save_bytes("no bom\n", u"crlf"), "no bom\r\n");
}

TEST(Save_bytes, content_comparison_reads_every_line_end_as_lf)
{
    // CRLF counts as one line end, but only in that order. "a\r\r\nb" is a lone CR plus a CRLF, so
    // it equals two LFs, while "a\n\rb" also has two line ends and therefore differs from "a\nb".
    const struct {
        QByteArray a;
        QByteArray b;
        bool equal;
    } cases[] = {
        {"a\r\nb", "a\nb", true}, {"a\r\nb", "a\rb", true},     {"", "", true},
        {"", "\n", false},        {"a\r\r\nb", "a\n\nb", true}, {"a\n\rb", "a\nb", false},
        {"a", "ab", false},       {"a\rb", "a\r\n\nb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " | " + c.b.toStdString());
        EXPECT_EQ(qvx::text::content_equal(c.a, c.b), c.equal);
        // Swapping the arguments checks that the comparison is symmetric.
        EXPECT_EQ(qvx::text::content_equal(c.b, c.a), c.equal);
    }
}

TEST(Document_file_failure, verifying_and_saving_have_their_own_wording)
{
    // The step picks between the saving and verifying wording, and the error adds a cause.
    // WriteError and OpenError have no cause text here, so the general sentence is expected.
    const struct {
        QFileDevice::FileError error;
        Document_file_step step;
        const char* text;
    } cases[] = {
        {QFileDevice::PermissionsError, Document_file_step::open, "Could not save the file: access denied."},
        {QFileDevice::PermissionsError, Document_file_step::verify,
         "Could not verify the file: access denied."},
        {QFileDevice::ResourceError, Document_file_step::commit,
         "Could not save the file: insufficient resources."},
        {QFileDevice::ResourceError, Document_file_step::verify,
         "Could not verify the file: insufficient resources."},
        {QFileDevice::WriteError, Document_file_step::write, "Could not save the file."},
        {QFileDevice::OpenError, Document_file_step::verify, "Could not verify the file before saving."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvx::text::document_file_failure_text(c.error, c.step), QString::fromLatin1(c.text));
}

TEST(Document_file_failure, a_cause_is_logged_once_per_path_and_step_until_reset)
{
    QTemporaryDir directory;
    QStringList logged;
    QObject listening;
    // The listening object ends the connection when it is destroyed. It is declared after the
    // list, so it goes first and the lambda cannot write to a dead list.
    QObject::connect(QVX_logger::instance(), &QVX_logger::entry_recorded, &listening,
                     [&](const Log_entry& entry) { logged << entry.text; });
    // The parent folder is never created, so opening fails and leaves the error in the QFile for
    // the calls below to read.
    QFile missing(directory.filePath(QStringLiteral("missing/file.txt")));
    ASSERT_FALSE(missing.open(QIODevice::ReadOnly));

    EXPECT_EQ(qvx::text::document_file_failure(missing, Document_file_step::verify),
              QStringLiteral("Could not verify the file before saving."));
    qvx::text::document_file_failure(missing, Document_file_step::verify);
    ASSERT_EQ(logged.size(), 1) << "the same cause twice is logged once";
    // code=5 is QFileDevice::OpenError, and step=0 is how the verify step is logged.
    EXPECT_TRUE(logged[0].contains(QStringLiteral("Document file operation failed. path=") +
                                   missing.fileName() + QStringLiteral(" step=0 code=5 cause=")))
        << logged[0].toStdString();

    qvx::text::document_file_failure(missing, Document_file_step::open);
    EXPECT_EQ(logged.size(), 2) << "another step has its own memory";

    qvx::text::reset_document_file_failure(missing.fileName());
    qvx::text::document_file_failure(missing, Document_file_step::verify);
    EXPECT_EQ(logged.size(), 3) << "logged again after a successful save";

    // Starts non-empty so that the successful open further down has to clear the text.
    QString error_text = QStringLiteral("stale");
    EXPECT_FALSE(qvx::text::open_document_file_for_reading(missing, error_text));
    EXPECT_FALSE(error_text.isEmpty());
    QFile present(directory.filePath(QStringLiteral("present.txt")));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    EXPECT_TRUE(qvx::text::open_document_file_for_reading(present, error_text));
    EXPECT_TRUE(error_text.isEmpty());
}

}
