/*
 * Declares a flat Qt list model over text view descriptors, readable from QML by role name, as a
 * whole row through get, and with a bindable count. Changes address a row by view id, apart from
 * inserting at a position and replacing the whole list. Rows and their lookup table sit behind a
 * private State pointer, defined with the method bodies.
 */
#pragma once

#include "text/qvx_text_document_view_descriptor.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantMap>

#include <memory>

// Every open text view as one row, so a document shown in two tabs has two rows. The manager is the
// only writer.
class QVX_text_document_model : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY count_changed)

public:
    enum Roles {
        // Starts above the roles Qt reserves and counts up, so a role added in the middle shifts
        // the numbers after it.
        Document_id_role = Qt::UserRole + 1,
        View_id_role,
        Title_role,
        Display_title_role,
        File_path_role,
        Mode_role,
        Placement_key_role,
        Panel_object_name_role,
        Session_role,
        Dirty_role,
        Read_only_role,
        Active_role,
    };
    Q_ENUM(Roles)

    explicit QVX_text_document_model(QObject* parent = nullptr);
    ~QVX_text_document_model() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariantMap get(int row) const;
    int count() const;

    void set_views(QList<QVX_text_document_view_descriptor> views);
    void insert_view(int position, const QVX_text_document_view_descriptor& view);
    bool update_view(const QString& view_id, const QVX_text_document_view_descriptor& view);
    bool remove_view(const QString& view_id);
    int row_for_view_id(const QString& view_id) const;

Q_SIGNALS:
    void count_changed();

private:
    struct State;

    void rebuild_rows_by_view_id();

    std::unique_ptr<State> d;
};
