/*
 * Turns a requested path into a filled document record, or one that carries an error. The path is
 * resolved and described first, then an optional callback may refuse it, and the bytes are read
 * after that. Facts drawn from the content, such as hash and newline mode, are set after a
 * successful read.
 */
#include "text/prepared_text_document.h"

#include "logging/user_path.h"
#include "text/text_document_input_path.h"
#include "text/text_document_read.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMimeDatabase>

namespace qvx {
namespace {

// Limits how much content is examined for the MIME type; the fingerprint covers all bytes.
constexpr qsizetype mime_sniff_bytes = 4096;

// A directory counts as not existing and gets size 0, but keeps its modification time.
void describe_file(Prepared_text_document& document)
{
    const QFileInfo info(document.path);
    document.exists = info.exists() && info.isFile();
    document.modified = info.exists() ? info.lastModified() : QDateTime();
    document.size = document.exists ? info.size() : 0;
}

void describe_content(Prepared_text_document& document)
{
    const QByteArray& bytes = document.bytes;
    document.utf8_bom = bytes.startsWith("\xEF\xBB\xBF");
    document.fingerprint = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    document.mime_type = QMimeDatabase().mimeTypeForData(bytes.left(mime_sniff_bytes)).name();
    document.newline_mode = text_document_newline_mode(bytes);
}

void take_failure(Prepared_text_document& document, const Text_document_read_result& result)
{
    document.error_text = result.error_text;
    document.error_code = result.error_code;
    document.error_detail = result.error_detail;
}

}

// The first line end decides, so "a\r\nb\n" gives "crlf". A carriage return as the last byte
// counts as "cr".
QString text_document_newline_mode(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return QStringLiteral("lf");
        if (bytes[i] == '\r')
            return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? QStringLiteral("crlf")
                                                                : QStringLiteral("cr");
    }
    return QStringLiteral("lf");
}

std::shared_ptr<Prepared_text_document>
prepare_text_document(const QString& requested, qint64 maximum_bytes, const QList<QString>& open_paths,
                      const QHash<QString, long long>& path_byte_limits,
                      const Text_document_read_callback& read_callback)
{
    auto document = std::make_shared<Prepared_text_document>();
    document->input_path = text::anchor_document_input_path(requested);
    if (document->input_path.isEmpty()) {
        document->error_text = QStringLiteral("File not found: %1").arg(requested);
        document->error_code = QStringLiteral("missing_file");
        document->error_detail = requested;
        return document;
    }
    document->path = resolve_text_document_input_path(document->input_path);
    document->title = QFileInfo(document->input_path).fileName().trimmed();
    describe_file(*document);

    // Open paths and byte limits are looked up by this normalized form, so callers must supply
    // theirs in the same form.
    const QString key = normalize_user_path(document->path);
    document->maximum_file_bytes = path_byte_limits.value(key, maximum_bytes);
    document->already_open = document->exists && open_paths.contains(key);

    // Runs before the read, so the callback sees the paths, size, limit and open state, but no
    // bytes. It is asked about files already open too.
    if (read_callback) {
        const Text_document_read_result verdict = read_callback(*document);
        if (!verdict.error_text.isEmpty()) {
            document->accepted = false;
            take_failure(*document, verdict);
            return document;
        }
    }
    // Returns without bytes and without an error; callers must check already_open before using the
    // content.
    if (document->already_open)
        return document;

    Text_document_read_result read = read_text_document_file(document->path, document->maximum_file_bytes);
    document->bytes = std::move(read.bytes);
    take_failure(*document, read);
    // Taken again because the file may have changed since the first look, during the callback or
    // the read.
    describe_file(*document);
    // A failed read leaves accepted true; false is kept for a refusal by the callback.
    if (!document->error_text.isEmpty())
        return document;
    describe_content(*document);
    return document;
}

}
