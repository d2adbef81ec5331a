#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace qvx {

// A file made ready for a session to adopt; read-only once handed on.
struct Prepared_text_document {
    QString input_path;
    QString path;
    QString title;
    QString mime_type;
    QByteArray bytes;
    QString error_text;
    QString error_code;
    QString error_detail;
    QByteArray fingerprint;
    QString newline_mode = QStringLiteral("lf");
    QDateTime modified;
    qint64 size = 0;
    qint64 maximum_file_bytes = 0;
    bool exists = false;
    bool utf8_bom = false;
    bool already_open = false;
    bool accepted = true;
};

// A success when error_text is empty.
struct Text_document_read_result {
    QByteArray bytes;
    QString error_text;
    QString error_code;
    QString error_detail;
};

using Text_document_read_callback = std::function<Text_document_read_result(const Prepared_text_document&)>;

// Anchors, resolves, reads and describes a file. A callback result with an error text refuses the document.
std::shared_ptr<Prepared_text_document>
prepare_text_document(const QString& requested, qint64 maximum_bytes, const QList<QString>& open_paths,
                      const QHash<QString, long long>& path_byte_limits,
                      const Text_document_read_callback& read_callback = {});

// "lf", "cr" or "crlf" after the first line end; "lf" without one.
QString text_document_newline_mode(QByteArrayView bytes);

}
