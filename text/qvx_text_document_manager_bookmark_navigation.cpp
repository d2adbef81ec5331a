/*
 * Walks from a line to the nearest bookmark after or before it, across the open documents and
 * round to the starting line, in short slices run from the event loop. navigate_bookmark records a
 * walk with a stamp for each listed document and queues the first slice;
 * continue_bookmark_navigation searches a bounded part and queues itself again until it finds a
 * bookmark or runs out; reveal_bookmark then activates the view. The manager holds one walk at a
 * time, and a changed document, a changed active view or a newer walk ends it.
 */
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"

#include <QElapsedTimer>

#include <array>

namespace {

constexpr unsigned int sci_getlinecount = 2154;
constexpr int steps_per_slice = 64;
constexpr qint64 slice_nanoseconds = 1000000;
constexpr int scan_lines = 4096;

using Stamp = std::array<std::uint64_t, 3>;

// Three separate counters are compared as one value, so a change in content, in binding or in
// lines makes two stamps differ.
Stamp editor_stamp(const QVX_text_document_session* session)
{
    const Quillpane_item* editor = session->document_buffer()->document_owner();
    return {editor->native_content_revision(), editor->native_binding_revision(), editor->line_revision()};
}

}

// One walk from a line to the next or previous bookmark across the open documents.
struct Bookmark_navigation {
    struct Document {
        QPointer<QVX_text_document_session> session;
        Stamp stamp{};
        std::uint64_t annotation_revision = 0;
        int line_count = 0;

        bool unchanged() const
        {
            return session && editor_stamp(session) == stamp &&
                   session->annotation_revision() == annotation_revision;
        }
    };

    // The slots in these connections capture the walk weakly, so they don't keep it alive; ending
    // the walk also ends the listening.
    ~Bookmark_navigation()
    {
        for (const QMetaObject::Connection& connection : std::as_const(connections))
            QObject::disconnect(connection);
    }

    QList<Document> documents;
    QList<QMetaObject::Connection> connections;
    QString view_id;
    quint64 generation = 0;
    qint64 origin = -1;
    // Documents already finished. With three documents it runs 0, 1, 2, 3, where 3 is the second
    // visit to the origin, and 4 ends the walk.
    qint64 steps = 0;
    int line = 0;
    int direction = 1;
    // Range still to be searched in the current document, both ends included, with from above to
    // when going backward. It is kept here so that a long scan can resume in the next slice.
    qint64 from = 0;
    qint64 to = 0;
    bool prepared = false;
};

void QVX_text_document_manager_private::cancel_bookmark_navigation()
{
    bookmark_navigation.reset();
}

// Besides ending the walk this moves the generation on, so a reveal already under way, whose walk
// has been released, notices it and stops.
void QVX_text_document_manager_private::drop_bookmark_navigation()
{
    cancel_bookmark_navigation();
    ++bookmark_navigation_generation;
}

void QVX_text_document_manager::set_bookmark_navigation_observer(Bookmark_navigation_observer observer)
{
    d->bookmark_navigation_observer = std::move(observer);
}

// Returning true means that a walk was queued, not that a bookmark was found. A walk already in
// progress is replaced.
bool QVX_text_document_manager::navigate_bookmark(QVX_text_document_session* session, const QString& view_id,
                                                  int line, bool forward)
{
    if (line < 1 || view_id != d->active_view_id_value || d->sessions_by_view_id.value(view_id) != session ||
        !bookmark_navigation_allowed(session))
        return false;
    auto navigation = std::make_shared<Bookmark_navigation>();
    navigation->view_id = view_id;
    navigation->line = line;
    navigation->direction = forward ? 1 : -1;
    navigation->generation = ++d->bookmark_navigation_generation;
    d->bookmark_navigation = navigation;
    const QPointer<QVX_text_document_manager> alive(this);
    const std::weak_ptr<Bookmark_navigation> weak = navigation;
    // Compares with the current walk, so a late signal for an old walk can't cancel the one that
    // replaced it.
    const auto cancel = [this, alive, weak] {
        if (alive && !weak.expired() && d->bookmark_navigation == weak.lock())
            d->cancel_bookmark_navigation();
    };
    QSet<QVX_text_document_session*> listed;
    // Iterates a copy, so a change of the view order during the loop can't disturb it. A document
    // shown in several views is listed once.
    for (const QString& id : QStringList(d->view_order)) {
        QVX_text_document_session* candidate = d->sessions_by_view_id.value(id);
        if (!candidate || listed.contains(candidate))
            continue;
        listed.insert(candidate);
        const QPointer<QVX_text_document_session> guarded(candidate);
        Bookmark_navigation::Document document{
            guarded, editor_stamp(candidate), candidate->annotation_revision(),
            int(candidate->document_buffer()->document_owner()->send(sci_getlinecount))};
        // Checked again after the editor call: the manager, the session or this walk may have
        // gone, and a line count read across a change would not match the stamp.
        if (!alive || !document.unchanged() || d->bookmark_navigation != navigation ||
            !d->session_is_registered(candidate, candidate->document_id())) {
            if (alive)
                cancel();
            return false;
        }
        if (candidate == session)
            navigation->origin = navigation->documents.size();
        navigation->documents.append(document);
        navigation->connections.append(
            connect(candidate, &QVX_text_document_session::annotation_revision_changed, this, cancel));
        navigation->connections.append(connect(candidate, &QObject::destroyed, this, cancel));
        navigation->connections.append(
            connect(candidate, &QVX_text_document_session::save_state_changed, this, [this, guarded, cancel] {
                if (!guarded || !bookmark_navigation_allowed(guarded))
                    cancel();
            }));
    }
    if (navigation->origin < 0 || d->bookmark_navigation != navigation) {
        cancel();
        return false;
    }
    QTimer::singleShot(0, this, [this, navigation] { d->continue_bookmark_navigation(navigation); });
    return true;
}

// Tells whether the walk is still the current one and its starting point still stands: same
// document state, same active view, navigation still allowed.
bool QVX_text_document_manager_private::bookmark_navigation_start_valid(
    const Bookmark_navigation& navigation) const
{
    if (bookmark_navigation.get() != &navigation || navigation.generation != bookmark_navigation_generation)
        return false;
    const Bookmark_navigation::Document& origin = navigation.documents.at(navigation.origin);
    return origin.unchanged() && active_view_id_value == navigation.view_id &&
           sessions_by_view_id.value(navigation.view_id) == origin.session.data() &&
           q->bookmark_navigation_allowed(origin.session);
}

void QVX_text_document_manager_private::continue_bookmark_navigation(
    const std::shared_ptr<Bookmark_navigation>& navigation)
{
    if (!bookmark_navigation_start_valid(*navigation)) {
        if (bookmark_navigation == navigation)
            cancel_bookmark_navigation();
        return;
    }
    const QPointer<QVX_text_document_manager> alive(q);
    const auto stop = [&] {
        if (alive && bookmark_navigation == navigation)
            cancel_bookmark_navigation();
    };
    const qint64 count = navigation->documents.size();
    QElapsedTimer elapsed;
    elapsed.start();
    int steps = 0;
    bool reschedule = true;
    for (; steps < steps_per_slice; ++steps) {
        if (elapsed.nsecsElapsed() > slice_nanoseconds)
            break;
        if (navigation->steps > count) {
            stop();
            reschedule = false;
            break;
        }
        // Adding the count keeps the index from going negative. With three documents and origin 0,
        // a backward walk visits 0, 2, 1 and 0 again.
        const qint64 index =
            ((navigation->origin + count + navigation->steps * navigation->direction) % count + count) %
            count;
        const Bookmark_navigation::Document& document = navigation->documents.at(index);
        QVX_text_document_session* session = document.session;
        if (!document.unchanged()) {
            stop();
            reschedule = false;
            break;
        }
        const bool origin = index == navigation->origin;
        if (!navigation->prepared) {
            if (!q->bookmark_navigation_allowed(session) || !session->has_bookmarks()) {
                ++navigation->steps;
                continue;
            }
            const qint64 lines = document.line_count;
            navigation->from = navigation->direction > 0 ? 1 : lines;
            navigation->to = navigation->direction > 0 ? lines : 1;
            if (origin && navigation->steps == 0)
                navigation->from = navigation->line + navigation->direction;
            if (origin && navigation->steps == count)
                navigation->to = navigation->line < 1 ? 1 : std::min<qint64>(navigation->line, lines);
            navigation->prepared = true;
        }
        // An empty range, such as 51 to 50 when starting forward from the last of 50 lines, is
        // skipped; equal ends still hold one line to search.
        if ((navigation->direction > 0 && navigation->to < navigation->from) ||
            (navigation->direction < 0 && navigation->from < navigation->to)) {
            navigation->prepared = false;
            ++navigation->steps;
            continue;
        }
        if (!q->bookmark_navigation_allowed(session)) {
            stop();
            reschedule = false;
            break;
        }
        int found = 0;
        int cursor = 0;
        // With a current snapshot one lookup settles the whole range and cursor stays 0. Otherwise
        // scan_bookmarks works on the range, and a cursor other than 0 afterwards is where the
        // next slice goes on.
        const bool snapshot = session->bookmark_snapshot_current();
        if (snapshot) {
            found = session->adjacent_snapshot_bookmark(int(navigation->from), int(navigation->to));
        } else {
            cursor = int(navigation->from);
            const QList<int> lines = session->scan_bookmarks(cursor, int(navigation->to), scan_lines, 1);
            found = lines.isEmpty() ? 0 : lines.constFirst();
        }
        if (!alive)
            return;
        if (!bookmark_navigation_start_valid(*navigation) || !document.unchanged()) {
            stop();
            reschedule = false;
            break;
        }
        navigation->from = cursor;
        if (cursor == 0) {
            navigation->prepared = false;
            ++navigation->steps;
        }
        if (found == 0) {
            if (snapshot)
                continue;
            // Leaving by break skips the loop's own increment, so the step is counted by hand for
            // the observer. A scan ends the slice even when it found nothing.
            ++steps;
            break;
        }
        ++steps;
        reveal_bookmark(navigation, session, found, origin);
        reschedule = false;
        break;
    }
    if (alive && bookmark_navigation_observer)
        bookmark_navigation_observer(steps);
    if (alive && reschedule && bookmark_navigation == navigation)
        QTimer::singleShot(0, q, [this, navigation] { continue_bookmark_navigation(navigation); });
}

void QVX_text_document_manager_private::reveal_bookmark(
    const std::shared_ptr<Bookmark_navigation>& navigation, QVX_text_document_session* found_session,
    int line, bool in_origin)
{
    const QPointer<QVX_text_document_manager> alive(q);
    const QPointer<QVX_text_document_session> session(found_session);
    // This check reads the walk's document list even after the walk is released as the current
    // one, as the caller's shared pointer keeps it alive.
    const auto documents_valid = [&] {
        return std::all_of(navigation->documents.cbegin(), navigation->documents.cend(),
                           [this](const Bookmark_navigation::Document& document) {
                               return document.unchanged() &&
                                      session_is_registered(document.session,
                                                            document.session->document_id());
                           });
    };
    const auto give_up = [&] {
        if (alive && bookmark_navigation == navigation)
            cancel_bookmark_navigation();
    };
    if (!documents_valid())
        return give_up();
    QString view = in_origin ? navigation->view_id : session->active_view_id();
    if (view.isEmpty() && !session->view_ids().isEmpty())
        view = session->view_ids().constFirst();
    session->set_render_markdown(false);
    if (!alive)
        return;
    if (!session || !bookmark_navigation_start_valid(*navigation) || !documents_valid() ||
        !q->bookmark_navigation_allowed(session) || !session->has_view(view))
        return give_up();
    session->set_bookmark_reveal(view, line);
    // Activating another view is expected to move the generation on by one, say from 7 to 8. A new
    // walk started meanwhile would make it 9, and the signals below are then not sent.
    const quint64 expected = navigation->generation + (view != active_view_id_value ? 1 : 0);
    cancel_bookmark_navigation();
    q->set_active_view(view);
    const auto still_fits = [&] {
        return alive && session && bookmark_navigation_generation == expected &&
               active_view_id_value == view && documents_valid() && session->has_view(view) &&
               q->bookmark_navigation_allowed(session);
    };
    if (!still_fits())
        return;
    Q_EMIT session->bookmark_reveal_requested();
    if (still_fits())
        Q_EMIT q->text_view_presentation_requested(view);
}
