/*
 * Collects the rows of a listing page and answers with as many as one reply can carry. Each row is
 * stored beside the cursor state that follows it, so a page that is too large can be cut after a
 * row and resumed there.
 */
#include "text/qvx_text_document_control_paging.h"
#include "text/qvx_text_document_control_private.h"
#include "text/qvx_text_document_control_schema.h"

#include <QJsonDocument>
#include <QJsonObject>

// Rows and cursors must grow together, as finish looks up the cursor of the last kept row by its
// index. The byte count sums the compact JSON of the rows, without separators or envelope.
void QVX_text_document_control::Impl::Page_rows::append(QVariantMap row, const QVariantMap& state)
{
    bytes += QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact).size();
    rows.append(std::move(row));
    cursors.append(state);
}

qvx::QVX_control_result
QVX_text_document_control::Impl::Page_rows::finish(const QString& key, const QVariantMap& state,
                                                   bool complete, const Accept_function& accept) const
{
    QVariantList kept = rows;
    QVariantMap resume = state;
    bool done = complete;
    for (;;) {
        const qvx::QVX_control_result answer = page(key, kept, done, resume);
        if (qvx::qvx_text_document_control_result_fits(answer) && accept(answer))
            return answer;
        // A single row cannot be halved, and an empty page has nothing to drop.
        if (kept.size() <= 1)
            return oversized();
        // Halving keeps the number of measured encodings logarithmic in the page size.
        const qsizetype half = kept.size() / 2;
        // With 32 rows refused, 16 are kept and the resume state is cursors[15]; the dropped rows
        // make the page incomplete even if the listing had ended.
        kept.resize(half);
        resume = cursors.at(half - 1);
        done = false;
    }
}

qvx::QVX_control_result QVX_text_document_control::Impl::Page_rows::page(const QString& key,
                                                                         const QVariantList& rows,
                                                                         bool complete,
                                                                         const QVariantMap& resume)
{
    return qvx::QVX_control_result::success(QVariantMap{
        {key, rows},
        {QStringLiteral("complete"), complete},
        {QStringLiteral("next_cursor"), complete ? QString() : qvx::text::control::encode_cursor(resume)}});
}
