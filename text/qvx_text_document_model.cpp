/*
 * Serves a list of view descriptors to Qt views and QML, with the stored list order as row order.
 * Reads by index and the map for a whole row pass through one role switch, so both give the same
 * values. Structural changes run between the begin and end calls of QAbstractListModel and rebuild
 * the hash from view id to row before the end call, so slots reacting to the change already find
 * ids at their new rows. Updates and removals find their row through that hash.
 */
#include "text/qvx_text_document_model.h"

#include <algorithm>

namespace {

QVariant role_value(const QVX_text_document_view_descriptor& view, int role)
{
    // Unlisted roles, Qt::DisplayRole among them, give an invalid QVariant.
    switch (role) {
    case QVX_text_document_model::Document_id_role:
        return view.document_id;
    case QVX_text_document_model::View_id_role:
        return view.view_id;
    case QVX_text_document_model::Title_role:
        return view.title;
    case QVX_text_document_model::Display_title_role:
        return view.display_title;
    case QVX_text_document_model::File_path_role:
        return view.file_path;
    case QVX_text_document_model::Mode_role:
        return view.mode;
    case QVX_text_document_model::Placement_key_role:
        return view.placement_key;
    case QVX_text_document_model::Panel_object_name_role:
        return view.panel_object_name;
    case QVX_text_document_model::Session_role:
        return QVariant::fromValue(view.session_object);
    case QVX_text_document_model::Dirty_role:
        return view.dirty;
    case QVX_text_document_model::Read_only_role:
        return view.read_only;
    case QVX_text_document_model::Active_role:
        return view.active;
    default:
        return {};
    }
}

}

struct QVX_text_document_model::State {
    QList<QVX_text_document_view_descriptor> views;
    // Derived from views and stale once rows move or an id changes; views a, b, c give a=0, b=1,
    // c=2.
    QHash<QString, int> rows_by_view_id;
};

QVX_text_document_model::QVX_text_document_model(QObject* parent)
    : QAbstractListModel(parent), d(std::make_unique<State>())
{
}

// Defined here because unique_ptr needs the complete State to delete it.
QVX_text_document_model::~QVX_text_document_model() = default;

int QVX_text_document_model::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(d->views.size());
}

QVariant QVX_text_document_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= d->views.size())
        return {};
    return role_value(d->views.at(index.row()), role);
}

QHash<int, QByteArray> QVX_text_document_model::roleNames() const
{
    // These names are also the map keys in get, so a role left out here is missing there too.
    return {
        {Document_id_role, "document_id"},
        {View_id_role, "view_id"},
        {Title_role, "title"},
        {Display_title_role, "display_title"},
        {File_path_role, "file_path"},
        {Mode_role, "mode"},
        {Placement_key_role, "placement_key"},
        {Panel_object_name_role, "panel_object_name"},
        {Session_role, "session_object"},
        {Dirty_role, "dirty"},
        {Read_only_role, "read_only"},
        {Active_role, "active"},
    };
}

QVariantMap QVX_text_document_model::get(int row) const
{
    if (row < 0 || row >= d->views.size())
        return {};
    QVariantMap map;
    const auto names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), role_value(d->views.at(row), it.key()));
    return map;
}

int QVX_text_document_model::count() const
{
    return static_cast<int>(d->views.size());
}

void QVX_text_document_model::set_views(QList<QVX_text_document_view_descriptor> views)
{
    beginResetModel();
    d->views = std::move(views);
    rebuild_rows_by_view_id();
    endResetModel();
    Q_EMIT count_changed();
}

void QVX_text_document_model::insert_view(int position, const QVX_text_document_view_descriptor& view)
{
    // With 3 rows, -1 becomes 0 and 10 becomes 3, which appends.
    const int row = std::clamp(position, 0, count());
    beginInsertRows(QModelIndex(), row, row);
    d->views.insert(row, view);
    rebuild_rows_by_view_id();
    endInsertRows();
    Q_EMIT count_changed();
}

bool QVX_text_document_model::update_view(const QString& view_id,
                                          const QVX_text_document_view_descriptor& view)
{
    const auto found = d->rows_by_view_id.constFind(view_id);
    if (found == d->rows_by_view_id.cend())
        return false;
    const int row = found.value();
    // Compared before the overwrite; an update moves no row, so only a new id makes the hash
    // stale.
    const bool renamed = d->views.at(row).view_id != view.view_id;
    d->views[row] = view;
    if (renamed)
        rebuild_rows_by_view_id();
    const QModelIndex changed = index(row);
    // An empty role list tells views that all roles may have changed.
    Q_EMIT dataChanged(changed, changed, {});
    return true;
}

bool QVX_text_document_model::remove_view(const QString& view_id)
{
    const auto found = d->rows_by_view_id.constFind(view_id);
    if (found == d->rows_by_view_id.cend())
        return false;
    // Copied out because the rebuild clears the hash and invalidates the iterator.
    const int row = found.value();
    beginRemoveRows(QModelIndex(), row, row);
    d->views.removeAt(row);
    rebuild_rows_by_view_id();
    endRemoveRows();
    Q_EMIT count_changed();
    return true;
}

int QVX_text_document_model::row_for_view_id(const QString& view_id) const
{
    return d->rows_by_view_id.value(view_id, -1);
}

// Rebuilds from scratch in linear time, since an insertion or removal shifts the rows behind it.
// If two rows share an id, the later row wins.
void QVX_text_document_model::rebuild_rows_by_view_id()
{
    d->rows_by_view_id.clear();
    for (int row = 0; row < d->views.size(); ++row)
        d->rows_by_view_id.insert(d->views.at(row).view_id, row);
}
