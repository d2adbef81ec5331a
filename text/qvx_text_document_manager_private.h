#pragma once

#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_model.h"
#include "text/qvx_text_document_session.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <memory>

struct QVX_text_document_manager_private {
    // One pending open or reload.
    struct Text_acquisition {
        QString request_id;
        QString path;
        QVariantMap options;
        QVX_text_document_manager::Prepare_hook prepare_hook;
        QVX_text_document_manager::Finish_hook finish_hook;
        QVX_text_document_manager::Read_hook read_hook;
        QHash<QString, QString> loaded_document_ids;
        QHash<QString, QPointer<QVX_text_document_session>> indexed_sessions;
        QHash<QString, qint64> session_maximum_file_bytes;
        QPointer<QVX_text_document_session> session;
        QString document_id;
        QString view_id;
        QString mode;
        qint64 maximum_file_bytes = 0;
        std::uint64_t content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        std::uint64_t native_content_revision = 0;
        void* document_pointer = nullptr;
        bool read_only = false;
        bool autosave = false;
        bool reload = false;
        bool cancelled = false;
    };

    // What the worker hands back: the prepared document (none when preparation threw) and a result map.
    struct Acquisition_result {
        std::shared_ptr<const qvx::Prepared_text_document> prepared;
        QVariantMap result;
    };

    // One close of a last view that the final-view handler took over.
    struct Final_text_view_close {
        bool completed = false;
        bool view_count_changed = false;
        std::uint64_t native_content_revision = 0;
        std::uint64_t native_binding_revision = 0;
        QMetaObject::Connection view_count_connection;
    };

    explicit QVX_text_document_manager_private(QVX_text_document_manager* manager);

    // Tables.
    QString make_unique_document_id(const QString& key);
    void register_session(QVX_text_document_session* session);
    void update_document_path_index(const QString& document_id, const QString& path);
    void refresh_view(const QString& view_id);
    void refresh_document_views(const QString& document_id);
    void remove_view_record(const QString& view_id);
    void remove_session_if_unused(QVX_text_document_session* session);
    bool session_is_registered(const QVX_text_document_session* session, const QString& document_id) const;

    // Acquisitions.
    QVariantMap enter_acquisition(const std::shared_ptr<Text_acquisition>& acquisition);
    void begin_text_acquisition(const std::shared_ptr<Text_acquisition>& acquisition);
    void finish_text_acquisition(const std::shared_ptr<Text_acquisition>& acquisition,
                                 std::shared_ptr<const qvx::Prepared_text_document> prepared,
                                 QVariantMap result);
    bool text_acquisition_is_current(const Text_acquisition& acquisition) const;
    bool text_open_source_is_current(const Text_acquisition& acquisition,
                                     const qvx::Prepared_text_document& prepared) const;
    bool text_open_policy_matches(const Text_acquisition& acquisition,
                                  const qvx::Prepared_text_document& prepared) const;
    void apply_reload(Text_acquisition& acquisition, const qvx::Prepared_text_document& prepared,
                      QVariantMap& result);
    void apply_open(Text_acquisition& acquisition, const qvx::Prepared_text_document& prepared,
                    QVariantMap& result);

    // Closing.
    bool intercept_final_text_view_close(QVX_text_document_session* session, const QString& view_id);
    void complete_final_text_view_close(const QString& view_id,
                                        const std::shared_ptr<Final_text_view_close>& record,
                                        QPointer<QVX_text_document_session> session,
                                        std::uint64_t content_revision, const QVariantMap& source,
                                        bool history, bool proceed);
    void forget_final_text_view_closes();

    QVX_text_document_manager* q;

    QHash<QString, std::shared_ptr<Text_acquisition>> text_acquisitions;
    quint64 next_acquisition_serial = 1;
    bool acquisition_admission = true;
    QVX_text_document_manager::Final_view_close_handler final_text_view_close_handler;
    QHash<QString, std::shared_ptr<Final_text_view_close>> final_text_view_closes;
    QString final_close_bypass_view_id;
    QHash<QString, QVX_text_document_session*> sessions_by_document_id;
    QHash<QString, QString> document_id_by_path_key;
    QHash<QString, QVX_text_document_session*> sessions_by_view_id;
    QStringList view_order;
    QVX_text_document_model* model = nullptr;
    std::shared_ptr<qvx::filesystem_observation::Service> observation_service;
    qvx::filesystem_observation::Configuration observation_configuration;
    QString active_document_id_value;
    QString active_view_id_value;
    QString default_recovery_directory;
    QStringList save_copy_reserved_roots;
    QStringList save_copy_reserved_files;
    bool bookmarks_enabled = false;
    bool workspace_close_pending = false;
    quint64 next_untitled_serial = 1;
    quint64 next_document_serial = 1;
    quint64 next_view_serial = 1;
};
