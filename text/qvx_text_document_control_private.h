#pragma once

#include "text/qvx_text_document_control.h"

#include "control/control_deferred_reply.h"
#include "control/control_provider_group.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantList>

#include <atomic>
#include <optional>

class QVX_text_document_session;
class Quillpane_item;

// GUI thread only, except `pending_requests`, which the router's threads count through.
struct QVX_text_document_control::Impl {
    using Pending_count = std::atomic<quint32>;

    // The admission of one routed request: releasing the last owner gives the count back.
    struct Direct_request_slot {
        explicit Direct_request_slot(std::shared_ptr<Pending_count> count) : pending(std::move(count)) {}
        ~Direct_request_slot() { pending->fetch_sub(1); }
        Direct_request_slot(const Direct_request_slot&) = delete;
        Direct_request_slot& operator=(const Direct_request_slot&) = delete;

        std::shared_ptr<Pending_count> pending;
    };

    // What the router calls on its own thread for every routed action; never touches the Impl.
    struct Routed_request_handler {
        QPointer<QVX_text_document_control> provider;
        std::shared_ptr<Pending_count> pending;

        void operator()(const qvx::QVX_control_call& call,
                        std::shared_ptr<qvx::QVX_control_deferred_reply> reply) const;
    };

    struct Native_slice {
        QByteArray bytes;
        bool ends_at_boundary = false;
        qvx::QVX_control_result result;
    };

    // One page of a listing, with the cursor state after each row so that an oversized page can be cut.
    struct Page_rows {
        QVariantList rows;
        QList<QVariantMap> cursors;
        qsizetype bytes = 0;

        void append(QVariantMap row, const QVariantMap& state);
        qvx::QVX_control_result finish(const QString& key, const QVariantMap& state, bool complete,
                                       const Accept_function& accept) const;
        // One page as answered: the rows, the complete flag and, unless complete, the cursor to resume at.
        static qvx::QVX_control_result page(const QString& key, const QVariantList& rows, bool complete,
                                            const QVariantMap& resume);
    };

    Impl(QVX_text_document_control* provider, QVX_text_document_manager* document_manager);

    QVX_text_document_control* owner;
    QPointer<QVX_text_document_manager> manager;
    QPointer<QAbstractItemModel> model;
    QString handle_prefix;
    quint64 handle_serial = 0;
    quint64 model_revision = 1;
    QHash<const QVX_text_document_session*, QString> handles_by_session;
    QHash<QString, QPointer<QVX_text_document_session>> sessions_by_handle;
    qvx::QVX_control_provider_group group;
    std::shared_ptr<Pending_count> pending_requests;

    // Documents and handles.
    bool member(const QVX_text_document_session* session) const;
    QString handle(QVX_text_document_session* session);
    // The live member session a caller's handle names, or null.
    QVX_text_document_session* session_for_handle(const QString& handle) const;

    // Actions, after validation, with the normalised arguments.
    qvx::QVX_control_result read_source(const QVariantMap& arguments, const Accept_function& accept);
    qvx::QVX_control_result list_documents(const QVariantMap& arguments, Deadline deadline,
                                           const Accept_function& accept);
    qvx::QVX_control_result replace_source(const QVariantMap& arguments, Deadline deadline,
                                           const Accept_function& accept);
    qvx::QVX_control_result list_bookmarks(const QVariantMap& arguments, Deadline deadline,
                                           const Accept_function& accept);
    qvx::QVX_control_result mutate(const QString& action, const QVariantMap& arguments, Deadline deadline,
                                   const Accept_function& accept);

    // Paging.
    QVariantMap cursor(const QString& kind, const QVariantMap& arguments) const;
    bool cursor_current(const QVariantMap& state, const QString& kind, const QVariantMap& arguments) const;
    QVX_text_document_session* session_at(int row) const;
    static std::optional<QVariantMap> decode_cursor(const QString& text);
    static void next_document(QVariantMap& state, int row);
    // Whether a page of this closed row alone, with the cursor after it, fits one reply.
    static bool closed_row_fits(const QVariantMap& row, const QVariantMap& state);
    // Whether any listing could show the closed bookmark: its row with the widest cursor that can follow it.
    static bool closed_bookmark_listable(const QString& identity, const QString& path, int line);

    // Content tokens, source slices and the failures every action shares.
    static QVariantMap native_token(const QVX_text_document_session& session);
    static Native_slice source_slice(Quillpane_item& item, qint64 offset, int max_bytes,
                                     bool stop_at_line_end);
    static qvx::QVX_control_result failure(const QString& code, const QString& message);
    static qvx::QVX_control_result stale();
    static qvx::QVX_control_result oversized();
    static qvx::QVX_control_result annotation_failure(const QVariantMap& result);
};
