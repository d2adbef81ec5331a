/*
 * Registers the text-document actions with a control router and runs each call through a fixed
 * chain: deadline, availability, argument validation, then the handler for the action. Whatever
 * comes out, success or failure, must pass a final size check and the caller's accept function.
 * The shared helpers give sessions stable handles, resolve handles back to sessions that still
 * belong to the manager, and build the content tokens and failures that the listings and bookmark
 * changes use. Structural model changes raise a counter that makes older listing cursors stale.
 */
#include "text/qvx_text_document_control_private.h"

#include "control/control_router.h"
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_control_schema.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"

#include <QUuid>

#include <limits>

namespace {

const QString provider_namespace = QStringLiteral("qvx.text_document.gui");
const QString class_id = QStringLiteral("qvx.text_document");

}

// The manager is dereferenced here for its model, so it must not be null at construction, although
// later calls test for its loss. The random prefix keeps a handle of one provider from resolving
// in another.
QVX_text_document_control::Impl::Impl(QVX_text_document_control* provider,
                                      QVX_text_document_manager* document_manager)
    : owner(provider), manager(document_manager), model(document_manager->model()),
      handle_prefix(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      pending_requests(std::make_shared<Pending_count>(0))
{
    // Rows in a listing cursor are plain indexes, so changes that shift rows raise the revision. A
    // mere data change, such as a new title, is not counted and leaves cursors usable.
    const auto count = [this] { ++model_revision; };
    QObject::connect(model, &QAbstractItemModel::modelReset, owner, count);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, owner, count);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, owner, count);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, owner, count);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, owner, count);
}

QVX_text_document_control::QVX_text_document_control(QVX_text_document_manager* manager, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, manager))
{
}

QVX_text_document_control::~QVX_text_document_control() = default;

qvx::QVX_control_registration_result
QVX_text_document_control::register_provider(qvx::QVX_control_router& router)
{
    d->group.clear();
    d->group = router.make_provider_group(provider_namespace);
    const qvx::QVX_control_provider_class_export class_export = qvx::qvx_text_document_control_export();
    d->group.register_provider_class(class_export);
    const Impl::Routed_request_handler handler{this, d->pending_requests};
    for (const qvx::QVX_control_action_descriptor& action : class_export.actions)
        d->group.register_async_action(class_id, action, handler);
    return d->group.registration_result();
}

qvx::QVX_control_result QVX_text_document_control::execute(const QString& action,
                                                           const QVariantMap& arguments, Deadline deadline,
                                                           const Accept_function& accept)
{
    const auto dispatch = [&]() -> qvx::QVX_control_result {
        if (std::chrono::steady_clock::now() >= deadline)
            return qvx::qvx_text_document_control_expired();
        // Null asks about access in general; the handlers ask again for the particular session.
        if (!d->manager || !d->manager->text_document_control_allowed(nullptr))
            return qvx::qvx_text_document_control_unavailable();
        const qvx::QVX_control_result validation =
            qvx::qvx_validate_text_document_control_call(action, arguments);
        if (!validation.ok)
            return validation;
        const QVariantMap normalised = validation.payload.toMap();
        if (action == QLatin1String("read_source"))
            return d->read_source(normalised, accept);
        if (action == QLatin1String("list_documents"))
            return d->list_documents(normalised, deadline, accept);
        if (action == QLatin1String("replace_source"))
            return d->replace_source(normalised, deadline, accept);
        if (!d->manager->bookmarks_available())
            return qvx::qvx_text_document_control_unavailable();
        if (action == QLatin1String("list_bookmarks"))
            return d->list_bookmarks(normalised, deadline, accept);
        // Any name left after validation lands here; mutate adds for "add_bookmark" and passes
        // false to the setters for all others.
        return d->mutate(action, normalised, deadline, accept);
    };
    qvx::QVX_control_result result = dispatch();
    // The accept function must be callable, since even failures go through it. The oversized
    // answer itself is not checked again.
    if (qvx::qvx_text_document_control_result_fits(result) && accept(result))
        return result;
    return Impl::oversized();
}

QString QVX_text_document_control::document_handle_for_view(const QString& view_id)
{
    if (!d->manager)
        return {};
    auto* session = qobject_cast<QVX_text_document_session*>(d->manager->text_document_session(view_id));
    if (!d->member(session) || !d->manager->text_document_control_allowed(session))
        return {};
    return d->handle(session);
}

// A session belongs here only if its first view leads back through the manager to the same object.
// A session without views is no member, so callers may take the first view of a member without a
// check.
bool QVX_text_document_control::Impl::member(const QVX_text_document_session* session) const
{
    if (!manager || !session)
        return false;
    const QStringList views = session->view_ids();
    return !views.isEmpty() && manager->text_document_session(views.first()) == session;
}

// The first session gets the prefix with ":1", the next ":2"; repeated calls return the stored
// text. Numbers only go up, so a handle is not given to a second session.
QString QVX_text_document_control::Impl::handle(QVX_text_document_session* session)
{
    const auto known = handles_by_session.constFind(session);
    if (known != handles_by_session.constEnd())
        return *known;
    // Stopping at the maximum avoids wrapping to 0 and reusing numbers; the listings treat the
    // empty handle as unavailable.
    if (handle_serial == std::numeric_limits<quint64>::max())
        return {};
    ++handle_serial;
    const QString text = handle_prefix + QLatin1Char(':') + QString::number(handle_serial);
    handles_by_session.insert(session, text);
    sessions_by_handle.insert(text, session);
    // The maps hold raw pointers, so the entries must go with the session; the pointer serves only
    // as a key here.
    QObject::connect(session, &QObject::destroyed, owner, [this, session, text] {
        handles_by_session.remove(session);
        sessions_by_handle.remove(text);
    });
    return text;
}

QVX_text_document_session* QVX_text_document_control::Impl::session_for_handle(const QString& handle) const
{
    QVX_text_document_session* session = sessions_by_handle.value(handle);
    return member(session) ? session : nullptr;
}

QVariantMap QVX_text_document_control::Impl::native_token(const QVX_text_document_session& session)
{
    const Quillpane_item* item = session.document_buffer()->document_owner();
    // Decimal text keeps large numbers exact in JSON. Callers compare the whole map, so a change
    // in either revision makes the tokens differ.
    return {{QStringLiteral("binding_revision"), QString::number(item->native_binding_revision())},
            {QStringLiteral("content_revision"), QString::number(item->native_content_revision())}};
}

qvx::QVX_control_result QVX_text_document_control::Impl::failure(const QString& code, const QString& message)
{
    qvx::QVX_control_result result = qvx::QVX_control_result::failure(message, QVariant());
    result.error_code = code;
    return result;
}

qvx::QVX_control_result QVX_text_document_control::Impl::stale()
{
    return failure(QStringLiteral("stale"),
                   QStringLiteral("The document or bookmark page changed; fetch it again."));
}

qvx::QVX_control_result QVX_text_document_control::Impl::oversized()
{
    return qvx::QVX_control_result::failure(
        qvx::QVX_control_error_code::payload_too_large,
        QStringLiteral("The next text-document result does not fit the reply "
                       "limit."),
        QVariant());
}
