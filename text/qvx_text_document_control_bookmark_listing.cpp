/*
 * Lists bookmarks page by page, first those of open documents in model order, then those of the
 * closed catalogue. One loop calls a step for the current phase until the page is full, the
 * listing is complete or the call's budget is used up. The steps share a walk record and keep its
 * state pointing at the next place to read, because that state becomes the cursor of the reply. A
 * document handle keeps the listing in the live phase, while an identity starts it in the closed
 * one. Text or bookmark changes noticed between reads end the call as stale instead of mixing
 * revisions.
 */
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_control_paging.h"
#include "text/qvx_text_document_control_private.h"
#include "text/qvx_text_document_control_schema.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"
#include "text/text_document_read.h"

#include <limits>

namespace {

using qvx::text::control::cursor_integer;

constexpr int largest_examined_rows = 128;
// Shared by all documents one call visits, so several long documents together cannot exceed it.
constexpr int scan_budget = 4096;
constexpr int longest_excerpt = 256;
// A soft limit: it is tested after a row is added, so a page of 32000 bytes still takes a row of
// 1000 and ends at 33000.
constexpr qsizetype page_byte_budget = 32768;
constexpr int largest_int = std::numeric_limits<int>::max();

using Impl = QVX_text_document_control::Impl;

QString text_of(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

// One call's walk through the listing: the page so far and what the call has used of its budgets.
struct Bookmark_walk {
    // Becomes the reply's cursor, so it must name the first place not yet listed.
    QVariantMap state;
    QString handle_filter;
    QString identity_filter;
    int limit = 0;
    Impl::Page_rows page;
    int examined = 0;
    int scanned = 0;
    // Nothing is left to list, unlike finished, which ends only this call and leaves a place to go
    // on from.
    bool complete = false;
    bool finished = false;

    bool page_full() const { return page.rows.size() >= limit || page.bytes >= page_byte_budget; }
};

// A step returns an answer only to end the call early, dropping the rows gathered so far; nothing
// means the loop goes on.
std::optional<qvx::QVX_control_result> closed_bookmark_step(Impl& impl, Bookmark_walk& walk);
std::optional<qvx::QVX_control_result> live_bookmark_step(Impl& impl, Bookmark_walk& walk);

// A row of the closed catalogue as the listing shows it.
QVariantMap listed_closed_row(QVariantMap row)
{
    row.insert(QStringLiteral("state"), QStringLiteral("closed"));
    row.insert(QStringLiteral("coordinates"), QStringLiteral("last_known"));
    return row;
}

}

bool QVX_text_document_control::Impl::closed_row_fits(const QVariantMap& row, const QVariantMap& state)
{
    return qvx::qvx_text_document_control_result_fits(
        Page_rows::page(QStringLiteral("bookmarks"), {row}, false, state));
}

bool QVX_text_document_control::Impl::closed_bookmark_listable(const QString& identity, const QString& path,
                                                               int line)
{
    // The largest revision has 20 digits, the longest text a revision can take, so a row that fits
    // here fits with any real revision.
    const quint64 widest = std::numeric_limits<quint64>::max();
    const QVariantMap row =
        listed_closed_row({{QStringLiteral("identity"), identity},
                           {QStringLiteral("path"), path},
                           {QStringLiteral("line"), line},
                           {QStringLiteral("annotation_revision"), QString::number(widest)}});
    // Filtered by its identity and unfiltered at once, at the last model row: no cursor after it is wider.
    QVariantMap state = qvx::text::control::fresh_cursor(
        QStringLiteral("bookmarks"), {{QStringLiteral("identity"), identity}}, {widest, widest, widest});
    // The identity filter makes fresh_cursor leave this key out, so it is added by hand to reach
    // the widest state.
    state.insert(QStringLiteral("catalog_revision"), QString::number(widest));
    state.insert(QStringLiteral("phase"), QStringLiteral("closed"));
    state.insert(QStringLiteral("row"), largest_int);
    state.insert(QStringLiteral("after_identity"), identity);
    state.insert(QStringLiteral("after_line"), line);
    return closed_row_fits(row, state);
}

// The three revisions belong to the document being left; if they stayed, the next one would be
// compared with them and refused as stale.
void QVX_text_document_control::Impl::next_document(QVariantMap& state, int row)
{
    state.insert(QStringLiteral("row"), row);
    state.insert(QStringLiteral("line"), 1);
    state.remove(QStringLiteral("binding_revision"));
    state.remove(QStringLiteral("line_revision"));
    state.remove(QStringLiteral("annotation_revision"));
}

qvx::QVX_control_result QVX_text_document_control::Impl::list_bookmarks(const QVariantMap& arguments,
                                                                        Deadline deadline,
                                                                        const Accept_function& accept)
{
    const QString kind = QStringLiteral("bookmarks");
    Bookmark_walk walk;
    walk.state = cursor(kind, arguments);
    walk.handle_filter = text_of(arguments, "document_handle");
    walk.identity_filter = text_of(arguments, "identity");
    walk.limit = arguments.value(QStringLiteral("limit")).toInt();
    const QString cursor_text = text_of(arguments, "cursor");
    // A cursor replaces the whole starting state, but only after its filters and revisions match
    // this call.
    if (!cursor_text.isEmpty()) {
        const std::optional<QVariantMap> decoded = decode_cursor(cursor_text);
        if (!decoded || !cursor_current(*decoded, kind, arguments))
            return stale();
        walk.state = *decoded;
    } else if (!walk.identity_filter.isEmpty()) {
        walk.state.insert(QStringLiteral("phase"), QStringLiteral("closed"));
    } else if (!walk.handle_filter.isEmpty()) {
        // A resolved session has at least one view, so the first can be taken. A row below 0 would
        // be refused by the live step.
        QVX_text_document_session* session = session_for_handle(walk.handle_filter);
        if (!session)
            return stale();
        walk.state.insert(QStringLiteral("row"),
                          manager->model()->row_for_view_id(session->view_ids().constFirst()));
    }

    for (;;) {
        // Tested before the deadline, so a page that is ready is returned even if time ran out
        // while it was being filled.
        if (walk.page_full() || walk.complete || walk.finished)
            return walk.page.finish(kind, walk.state, walk.complete, accept);
        if (std::chrono::steady_clock::now() >= deadline)
            return qvx::qvx_text_document_control_expired();
        const std::optional<qvx::QVX_control_result> answer =
            text_of(walk.state, "phase") == QLatin1String("closed") ? closed_bookmark_step(*this, walk)
                                                                    : live_bookmark_step(*this, walk);
        if (answer)
            return *answer;
    }
}

namespace {

std::optional<qvx::QVX_control_result> closed_bookmark_step(Impl& impl, Bookmark_walk& walk)
{
    QVariantMap& state = walk.state;
    // Without a position the line is 0, just below the first valid one; a stored value that is no
    // whole number from 1 up gives -1.
    const int after_line =
        state.contains(QStringLiteral("after_line"))
            ? cursor_integer(state.value(QStringLiteral("after_line")), 1, largest_int).value_or(-1)
            : 0;
    const QVariantMap result =
        impl.manager->closed_bookmarks(walk.identity_filter, text_of(state, "after_identity"), after_line, 1,
                                       text_of(state, "closed_revision").toULongLong());
    if (!result.value(QStringLiteral("ok")).toBool())
        return Impl::annotation_failure(result);
    const QVariantList rows = result.value(QStringLiteral("rows")).toList();
    if (rows.isEmpty()) {
        walk.complete = true;
        return std::nullopt;
    }
    QVariantMap row = listed_closed_row(rows.constFirst().toMap());
    // The position moves before the row is tested, so the state is already past it whether it is
    // appended or skipped.
    state.insert(QStringLiteral("after_identity"), row.value(QStringLiteral("identity")));
    state.insert(QStringLiteral("after_line"), row.value(QStringLiteral("line")));
    // A row that no reply can carry, stored before such rows were refused, is passed over: the cursor moves
    // past it rather than stopping before it for good.
    if (Impl::closed_row_fits(row, state))
        walk.page.append(std::move(row), state);
    walk.complete = text_of(result, "next_identity").isEmpty();
    return std::nullopt;
}

std::optional<qvx::QVX_control_result> live_bookmark_step(Impl& impl, Bookmark_walk& walk)
{
    QVariantMap& state = walk.state;
    const int row_count = impl.model->rowCount();
    const std::optional<int> row = cursor_integer(state.value(QStringLiteral("row")), 0, row_count);
    const std::optional<int> first_line = cursor_integer(state.value(QStringLiteral("line")), 1, largest_int);
    if (!row || !first_line)
        return Impl::stale();
    // With 3 rows, row 3 means the live part is over: a handle filter ends the listing there,
    // otherwise the closed phase begins.
    if (*row == row_count) {
        if (!walk.handle_filter.isEmpty()) {
            walk.complete = true;
            return std::nullopt;
        }
        state.insert(QStringLiteral("phase"), QStringLiteral("closed"));
        Impl::next_document(state, *row);
        return std::nullopt;
    }
    // The state still names the unread row, so a call that starts at row 0 and takes one step per
    // row stops before row 128, and the next one resumes there.
    if (walk.examined >= largest_examined_rows) {
        walk.finished = true;
        return std::nullopt;
    }
    QVX_text_document_session* session = impl.session_at(*row);
    ++walk.examined;
    if (!session ||
        (!walk.handle_filter.isEmpty() && impl.session_for_handle(walk.handle_filter) != session)) {
        Impl::next_document(state, *row + 1);
        return std::nullopt;
    }
    if (!impl.manager->text_document_control_allowed(session))
        return qvx::qvx_text_document_control_unavailable();
    // A document without source is skipped in a general listing but is an error when the caller
    // named it.
    if (!session->source_available()) {
        if (!walk.handle_filter.isEmpty())
            return qvx::qvx_text_document_control_unavailable();
        Impl::next_document(state, *row + 1);
        return std::nullopt;
    }
    const QString document_handle = impl.handle(session);
    if (document_handle.isEmpty())
        return qvx::qvx_text_document_control_unavailable();

    Quillpane_item& owner = *session->document_buffer()->document_owner();
    const QVariantMap token = Impl::native_token(*session);
    const std::uint64_t annotation = session->annotation_revision();
    const QVariantMap revisions{
        {QStringLiteral("binding_revision"), QString::number(owner.native_binding_revision())},
        {QStringLiteral("line_revision"), QString::number(owner.line_revision())},
        {QStringLiteral("annotation_revision"), QString::number(annotation)}};
    // Line numbers of a document in progress mean the same lines only while these three stand.
    if (state.contains(QStringLiteral("annotation_revision")))
        for (auto it = revisions.cbegin(); it != revisions.cend(); ++it)
            if (state.value(it.key()) != it.value())
                return Impl::stale();
    const auto line_count = static_cast<int>(owner.send(SCI_GETLINECOUNT));
    if (*first_line > line_count)
        return Impl::stale();

    // Asks for no more than the page and the budget can still take: limit 50 with 20 rows listed
    // leaves 30 bookmarks, and 4000 lines scanned leave 96.
    const QVariantMap found = session->query_bookmarks(
        *first_line, line_count, walk.limit - int(walk.page.rows.size()), scan_budget - walk.scanned);
    if (!found.value(QStringLiteral("ok")).toBool())
        return Impl::annotation_failure(found);
    state.insert(revisions);
    const QVariantList lines = found.value(QStringLiteral("lines")).toList();
    for (const QVariant& value : lines) {
        const int line = value.toInt();
        const qint64 offset = owner.send(SCI_POSITIONFROMLINE, line - 1);
        const Impl::Native_slice excerpt = Impl::source_slice(owner, offset, longest_excerpt, true);
        if (!excerpt.result.ok)
            return excerpt.result;
        QVariantMap bookmark{{QStringLiteral("state"), QStringLiteral("live")},
                             {QStringLiteral("document_handle"), document_handle},
                             {QStringLiteral("line"), line},
                             {QStringLiteral("content_token"), token},
                             {QStringLiteral("annotation_revision"), QString::number(annotation)},
                             {QStringLiteral("byte_offset"), QString::number(offset)},
                             {QStringLiteral("excerpt"), qvx::decode_text_document_body(excerpt.bytes)},
                             {QStringLiteral("excerpt_complete"), excerpt.ends_at_boundary}};
        if (line < line_count) {
            state.insert(QStringLiteral("line"), line + 1);
        } else {
            Impl::next_document(state, *row + 1);
            walk.complete = !walk.handle_filter.isEmpty();
        }
        walk.page.append(std::move(bookmark), state);
        if (walk.page_full())
            break;
    }
    if (Impl::native_token(*session) != token || session->annotation_revision() != annotation)
        return Impl::stale();
    walk.scanned += found.value(QStringLiteral("scanned_lines")).toInt();
    // The state stands right after the last appended row. The query's next_line may lie beyond
    // found lines that were not appended, so using it here would lose them.
    if (walk.page_full())
        return std::nullopt;
    const int next_line = found.value(QStringLiteral("next_line")).toInt();
    if (next_line == 0) {
        Impl::next_document(state, *row + 1);
        walk.complete = !walk.handle_filter.isEmpty();
        return std::nullopt;
    }
    state.insert(QStringLiteral("line"), next_line);
    // No progress: the call's scan budget is spent.
    walk.finished = next_line == *first_line && lines.isEmpty();
    return std::nullopt;
}

}
