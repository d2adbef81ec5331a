/*
 * Lists open documents page by page in model order and ties the cursor functions to the provider's
 * current revisions. A listing starts at row 0 or at the row in a valid cursor, walks the model,
 * and moves the state past each row it lists or skips, so the next page can resume from there.
 * Rows that only show a further view of a document are passed over. The row lookup and the cursor
 * helpers also serve the bookmark listing.
 */
#include "text/qvx_text_document_control_paging.h"
#include "text/qvx_text_document_control_private.h"
#include "text/qvx_text_document_control_schema.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_model.h"
#include "text/qvx_text_document_session.h"

namespace {

constexpr int largest_examined_rows = 128;
// Counted in UTF-16 units, as QString::size gives them; exactly 32768 still passes.
constexpr int longest_document_text = 32768;
constexpr qsizetype page_byte_budget = 32768;

// Read afresh for each use, so a cursor is compared with the revisions of this moment.
qvx::text::control::Listing_revisions revisions_of(const QVX_text_document_control::Impl& impl)
{
    return {impl.model_revision, impl.manager->bookmark_catalog_revision(),
            impl.manager->closed_bookmark_revision()};
}

}

QVariantMap QVX_text_document_control::Impl::cursor(const QString& kind, const QVariantMap& arguments) const
{
    return qvx::text::control::fresh_cursor(kind, arguments, revisions_of(*this));
}

bool QVX_text_document_control::Impl::cursor_current(const QVariantMap& state, const QString& kind,
                                                     const QVariantMap& arguments) const
{
    return qvx::text::control::cursor_current(state, kind, arguments, revisions_of(*this));
}

QVX_text_document_session* QVX_text_document_control::Impl::session_at(int row) const
{
    const QModelIndex index = model->index(row, 0);
    // A row out of range gives an invalid index and so a null session, which member refuses.
    auto* session = qobject_cast<QVX_text_document_session*>(
        index.data(QVX_text_document_model::Session_role).value<QObject*>());
    // Membership also ensures that there is a first view to compare with below.
    if (!member(session))
        return nullptr;
    // Only the row of a document's first view lists it, so a document with several views comes once.
    const QString view_id = index.data(QVX_text_document_model::View_id_role).toString();
    return view_id == session->view_ids().constFirst() ? session : nullptr;
}

qvx::QVX_control_result QVX_text_document_control::Impl::list_documents(const QVariantMap& arguments,
                                                                        Deadline deadline,
                                                                        const Accept_function& accept)
{
    const QString kind = QStringLiteral("documents");
    QVariantMap state = cursor(kind, arguments);
    const QString cursor_text = arguments.value(QStringLiteral("cursor")).toString();
    if (!cursor_text.isEmpty()) {
        const std::optional<QVariantMap> decoded = decode_cursor(cursor_text);
        if (!decoded || !cursor_current(*decoded, kind, arguments))
            return stale();
        state = *decoded;
    }
    const int row_count = model->rowCount();
    // A row equal to the count is valid: it yields an empty, complete page.
    const std::optional<int> start =
        qvx::text::control::cursor_integer(state.value(QStringLiteral("row")), 0, row_count);
    if (!start)
        return stale();

    const int limit = arguments.value(QStringLiteral("limit")).toInt();
    int row = *start;
    int examined = 0;
    Page_rows page;
    // Skipped rows count as well: with 200 rows from row 0 and neither the limit nor the bytes
    // reached, the walk stops at row 128, and the next page starts there.
    while (row < row_count && examined < largest_examined_rows) {
        if (std::chrono::steady_clock::now() >= deadline)
            return qvx::qvx_text_document_control_expired();
        QVX_text_document_session* session = session_at(row);
        if (!session) {
            // Skipped rows move the cursor too, or a page without documents would start at the
            // same place again.
            state.insert(QStringLiteral("row"), ++row);
            ++examined;
            continue;
        }
        if (!manager->text_document_control_allowed(session))
            return qvx::qvx_text_document_control_unavailable();
        const QString document_handle = handle(session);
        if (document_handle.isEmpty())
            return qvx::qvx_text_document_control_unavailable();
        if (session->title().size() > longest_document_text ||
            session->file_path().size() > longest_document_text) {
            // The cursor still names this document, so the next page starts with it and fails alone.
            if (page.rows.isEmpty())
                return oversized();
            return page.finish(kind, state, false, accept);
        }
        QVariantMap document{{QStringLiteral("document_handle"), document_handle},
                             {QStringLiteral("title"), session->title()},
                             {QStringLiteral("path"), session->file_path()},
                             {QStringLiteral("source_available"), session->source_available()}};
        // The token is read through the document's buffer, so it is offered only while the source
        // is available.
        if (session->source_available())
            document.insert(QStringLiteral("content_token"), native_token(*session));
        state.insert(QStringLiteral("row"), ++row);
        page.append(std::move(document), state);
        // Tested after adding, so one large document can take the page past the byte budget but is
        // still listed.
        if (page.bytes >= page_byte_budget || page.rows.size() >= limit)
            break;
        ++examined;
    }
    return page.finish(kind, state, row == row_count, accept);
}
