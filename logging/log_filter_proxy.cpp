#include "logging/log_filter_proxy.h"

#include "logging/log_list_model.h"

#include <QMetaObject>

#include <algorithm>

namespace {

constexpr int all_levels_mask = 63;

}

struct QVX_log_filter_proxy::State {
    // Absolute position (source row + removed_offset) of each proxy row, strictly ascending,
    // so that a prune of the source only drops leading entries.
    QList<unsigned long long> source_positions;
    unsigned long long removed_offset = 0;
    int pending_removed_count = 0;
    QList<QMetaObject::Connection> source_connections;

    QString filter_text;
    int filter_level_mask = all_levels_mask;
    bool all_streams_filter = true;
    unsigned long long stream_filter_id = 0;

    int position_index(unsigned long long position) const
    {
        return int(std::lower_bound(source_positions.cbegin(), source_positions.cend(), position) -
                   source_positions.cbegin());
    }
};

QVX_log_filter_proxy::QVX_log_filter_proxy(QObject* parent)
    : QAbstractProxyModel(parent), m_state(std::make_unique<State>())
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &QVX_log_filter_proxy::count_changed);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &QVX_log_filter_proxy::count_changed);
    connect(this, &QAbstractItemModel::modelReset, this, &QVX_log_filter_proxy::count_changed);
}

QVX_log_filter_proxy::~QVX_log_filter_proxy() = default;

QModelIndex QVX_log_filter_proxy::index(int row, int column, const QModelIndex& parent) const
{
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex QVX_log_filter_proxy::parent(const QModelIndex&) const
{
    return {};
}

QModelIndex QVX_log_filter_proxy::sibling(int row, int column, const QModelIndex& index) const
{
    if (index.isValid() && index.model() != this)
        return {};
    return this->index(row, column);
}

int QVX_log_filter_proxy::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_state->source_positions.size());
}

int QVX_log_filter_proxy::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->columnCount(QModelIndex());
}

bool QVX_log_filter_proxy::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) >= 1 && columnCount(parent) > 0;
}

void QVX_log_filter_proxy::setSourceModel(QAbstractItemModel* source)
{
    if (source == sourceModel())
        return;
    beginResetModel();
    for (const QMetaObject::Connection& connection : std::as_const(m_state->source_connections))
        disconnect(connection);
    m_state->source_connections.clear();
    QAbstractProxyModel::setSourceModel(source);
    rebuild_mapping();

    if (source) {
        m_state->source_connections = {
            connect(source, &QAbstractItemModel::rowsInserted, this,
                    &QVX_log_filter_proxy::source_rows_inserted),
            connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    &QVX_log_filter_proxy::source_rows_about_to_be_removed),
            connect(source, &QAbstractItemModel::rowsRemoved, this,
                    &QVX_log_filter_proxy::source_rows_removed),
            connect(source, &QAbstractItemModel::dataChanged, this,
                    &QVX_log_filter_proxy::source_data_changed),
            connect(source, &QAbstractItemModel::headerDataChanged, this,
                    &QVX_log_filter_proxy::source_header_data_changed),
            connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); }),
            connect(source, &QAbstractItemModel::modelReset, this, &QVX_log_filter_proxy::source_model_reset),
            connect(source, &QObject::destroyed, this, &QVX_log_filter_proxy::source_model_destroyed),
        };
    }
    endResetModel();
}

QModelIndex QVX_log_filter_proxy::mapToSource(const QModelIndex& proxy_index) const
{
    if (proxy_index.model() != this || !hasIndex(proxy_index.row(), proxy_index.column()) || !sourceModel())
        return {};
    const unsigned long long position = m_state->source_positions.at(proxy_index.row());
    return sourceModel()->index(int(position - m_state->removed_offset), proxy_index.column());
}

QModelIndex QVX_log_filter_proxy::mapFromSource(const QModelIndex& source_index) const
{
    if (!source_index.isValid() || !sourceModel() || source_index.model() != sourceModel() ||
        source_index.parent().isValid())
        return {};
    const unsigned long long position = m_state->removed_offset + (unsigned long long)source_index.row();
    const int found = m_state->position_index(position);
    if (found >= m_state->source_positions.size() || m_state->source_positions.at(found) != position)
        return {};
    return index(found, source_index.column());
}

QVX_log_list_model* QVX_log_filter_proxy::source_log_model() const
{
    return qobject_cast<QVX_log_list_model*>(sourceModel());
}

int QVX_log_filter_proxy::lower_bound_source_row(int source_row) const
{
    return m_state->position_index(m_state->removed_offset + (unsigned long long)source_row);
}

int QVX_log_filter_proxy::count() const
{
    return rowCount(QModelIndex());
}

QString QVX_log_filter_proxy::filter_text() const
{
    return m_state->filter_text;
}

int QVX_log_filter_proxy::filter_level_mask() const
{
    return m_state->filter_level_mask;
}

unsigned long long QVX_log_filter_proxy::stream_filter_id() const
{
    return m_state->stream_filter_id;
}

bool QVX_log_filter_proxy::is_all_streams_filter() const
{
    return m_state->all_streams_filter;
}

void QVX_log_filter_proxy::set_filter_text(const QString& text)
{
    if (text == m_state->filter_text)
        return;
    clear_select_all_selection_if_active();
    m_state->filter_text = text;
    finish_filter_change();
}

void QVX_log_filter_proxy::set_filter_level_mask(int mask)
{
    if (mask == m_state->filter_level_mask)
        return;
    clear_select_all_selection_if_active();
    m_state->filter_level_mask = mask;
    finish_filter_change();
}

void QVX_log_filter_proxy::set_exact_stream_filter_id(unsigned long long id)
{
    if (!m_state->all_streams_filter && id == m_state->stream_filter_id)
        return;
    clear_select_all_selection_if_active();
    m_state->stream_filter_id = id;
    m_state->all_streams_filter = false;
    finish_filter_change();
}

void QVX_log_filter_proxy::set_all_streams_filter()
{
    if (m_state->all_streams_filter && m_state->stream_filter_id == 0)
        return;
    clear_select_all_selection_if_active();
    m_state->stream_filter_id = 0;
    m_state->all_streams_filter = true;
    finish_filter_change();
}

void QVX_log_filter_proxy::clear_select_all_selection_if_active()
{
    QVX_log_list_model* list = source_log_model();
    if (list && list->is_select_all_active())
        list->clear_selection();
}

void QVX_log_filter_proxy::refresh_filter()
{
    const QList<unsigned long long> accepted =
        sourceModel() ? accepted_source_rows(0, sourceModel()->rowCount() - 1) : QList<unsigned long long>();
    QList<unsigned long long>& positions = m_state->source_positions;

    // Each maximal run of disappearing rows goes with one notification, bottom-most first.
    const auto remove_run = [&](int first, int last) {
        beginRemoveRows(QModelIndex(), first, last);
        positions.remove(first, last - first + 1);
        endRemoveRows();
    };
    qsizetype j = accepted.size() - 1;
    int run_end = -1;
    for (int row = int(positions.size()) - 1; row >= 0; --row) {
        const unsigned long long position = positions.at(row);
        while (j >= 0 && accepted.at(j) > position)
            --j;
        if (j < 0 || accepted.at(j) != position) {
            if (run_end < 0)
                run_end = row;
        } else if (run_end >= 0) {
            remove_run(row + 1, run_end);
            run_end = -1;
        }
    }
    if (run_end >= 0)
        remove_run(0, run_end);

    // The remaining rows are a subsequence of the accepted ones; fill the gaps top first.
    qsizetype i = 0;
    while (i < accepted.size()) {
        if (i < positions.size() && positions.at(i) == accepted.at(i)) {
            ++i;
            continue;
        }
        qsizetype k = accepted.size();
        if (i < positions.size()) {
            k = std::lower_bound(accepted.cbegin() + i, accepted.cend(), positions.at(i)) - accepted.cbegin();
        }
        beginInsertRows(QModelIndex(), int(i), int(k) - 1);
        positions.insert(i, k - i, 0);
        std::copy(accepted.cbegin() + i, accepted.cbegin() + k, positions.begin() + i);
        endInsertRows();
        i = k;
    }
}

QList<int> QVX_log_filter_proxy::source_rows_for_proxy_range(int a, int b) const
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const int first = std::max(std::min(a, b), 0);
    const int last = std::min(std::max(a, b), rows - 1);
    QList<int> source_rows;
    for (int row = first; row <= last; ++row) {
        const QModelIndex source_index = mapToSource(index(row, 0));
        if (source_index.isValid())
            source_rows.append(source_index.row());
    }
    return source_rows;
}

QVariantMap QVX_log_filter_proxy::get(int proxy_row) const
{
    const QModelIndex proxy_index = index(proxy_row, 0);
    if (!proxy_index.isValid())
        return {};
    return {
        {QStringLiteral("log_text"), data(proxy_index, QVX_log_list_model::Log_text_role)},
        {QStringLiteral("log_level"), data(proxy_index, QVX_log_list_model::Log_level_role)},
        {QStringLiteral("stream_id"), data(proxy_index, QVX_log_list_model::Stream_id_role)},
        {QStringLiteral("is_selected"), data(proxy_index, QVX_log_list_model::Is_selected_role)},
        {QStringLiteral("meta_text"), data(proxy_index, QVX_log_list_model::Meta_text_role)},
        {QStringLiteral("message_text"), data(proxy_index, QVX_log_list_model::Message_text_role)},
    };
}

bool QVX_log_filter_proxy::set_selected(int proxy_row, bool selected)
{
    const QModelIndex proxy_index = index(proxy_row, 0);
    if (!proxy_index.isValid())
        return false;
    return sourceModel()->setData(mapToSource(proxy_index), selected, QVX_log_list_model::Is_selected_role);
}

void QVX_log_filter_proxy::set_selected_range(int start_proxy_row, int end_proxy_row, bool selected)
{
    if (QVX_log_list_model* list = source_log_model())
        list->set_selected_rows(source_rows_for_proxy_range(start_proxy_row, end_proxy_row), selected);
}

void QVX_log_filter_proxy::replace_selection_range(int start_proxy_row, int end_proxy_row)
{
    if (QVX_log_list_model* list = source_log_model())
        list->replace_selected_rows(source_rows_for_proxy_range(start_proxy_row, end_proxy_row));
}

void QVX_log_filter_proxy::select_all()
{
    if (QVX_log_list_model* list = source_log_model())
        list->select_all();
}

void QVX_log_filter_proxy::clear_selection()
{
    if (QVX_log_list_model* list = source_log_model())
        list->clear_selection();
}

void QVX_log_filter_proxy::clear()
{
    if (QVX_log_list_model* list = source_log_model())
        list->clear_all();
}

QString QVX_log_filter_proxy::selected_log_text() const
{
    return selected_log_texts().join(QLatin1Char('\n'));
}

QStringList QVX_log_filter_proxy::selected_log_texts() const
{
    const QVX_log_list_model* list = source_log_model();
    if (!list)
        return {};
    QStringList texts;
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex source_index = mapToSource(index(row, 0));
        if (source_index.isValid() && list->is_row_selected(source_index.row()))
            texts.append(list->data(source_index, QVX_log_list_model::Log_text_role).toString());
    }
    return texts;
}

void QVX_log_filter_proxy::source_rows_inserted(const QModelIndex&, int first, int last)
{
    const QList<unsigned long long> accepted = accepted_source_rows(first, last);
    if (accepted.isEmpty())
        return;
    const int count = int(m_state->source_positions.size());
    beginInsertRows(QModelIndex(), count, count + int(accepted.size()) - 1);
    m_state->source_positions.append(accepted);
    endInsertRows();
}

void QVX_log_filter_proxy::source_rows_about_to_be_removed(const QModelIndex&, int, int last)
{
    // The source removes leading rows only, so the affected proxy rows are leading rows too.
    const int removed = m_state->position_index(m_state->removed_offset + (unsigned long long)last + 1);
    m_state->pending_removed_count = removed;
    if (removed > 0)
        beginRemoveRows(QModelIndex(), 0, removed - 1);
}

void QVX_log_filter_proxy::source_rows_removed(const QModelIndex&, int, int last)
{
    m_state->source_positions.remove(0, m_state->pending_removed_count);
    m_state->removed_offset += (unsigned long long)last + 1;
    if (sourceModel() && sourceModel()->rowCount() == 0)
        m_state->removed_offset = 0;
    if (m_state->pending_removed_count > 0) {
        m_state->pending_removed_count = 0;
        endRemoveRows();
    }
}

void QVX_log_filter_proxy::source_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                               const QList<int>& roles)
{
    const bool can_alter_acceptance =
        roles.isEmpty() || roles.contains(QVX_log_list_model::Log_level_role) ||
        (!m_state->all_streams_filter && roles.contains(QVX_log_list_model::Stream_id_role)) ||
        (!m_state->filter_text.isEmpty() && roles.contains(QVX_log_list_model::Log_text_role));
    if (can_alter_acceptance)
        refresh_filter();

    const int lo = lower_bound_source_row(top_left.row());
    const int hi = lower_bound_source_row(bottom_right.row() + 1);
    if (lo < hi)
        Q_EMIT dataChanged(index(lo, top_left.column()), index(hi - 1, bottom_right.column()), roles);
}

void QVX_log_filter_proxy::source_header_data_changed(Qt::Orientation orientation, int first, int last)
{
    if (orientation == Qt::Horizontal) {
        Q_EMIT headerDataChanged(orientation, first, last);
        return;
    }
    const int lo = lower_bound_source_row(first);
    const int hi = lower_bound_source_row(last + 1);
    if (lo < hi)
        Q_EMIT headerDataChanged(orientation, lo, hi - 1);
}

void QVX_log_filter_proxy::source_model_reset()
{
    rebuild_mapping();
    endResetModel();
}

void QVX_log_filter_proxy::source_model_destroyed()
{
    beginResetModel();
    m_state->source_connections.clear();
    rebuild_mapping();
    endResetModel();
}

void QVX_log_filter_proxy::finish_filter_change()
{
    refresh_filter();
    Q_EMIT filter_changed();
}

void QVX_log_filter_proxy::rebuild_mapping()
{
    m_state->removed_offset = 0;
    m_state->pending_removed_count = 0;
    m_state->source_positions =
        sourceModel() ? accepted_source_rows(0, sourceModel()->rowCount() - 1) : QList<unsigned long long>();
}

bool QVX_log_filter_proxy::accepts_source_row(int source_row) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex source_index = source->index(source_row, 0);
    if ((source->data(source_index, QVX_log_list_model::Log_level_role).toInt() &
         m_state->filter_level_mask) == 0)
        return false;
    if (!m_state->all_streams_filter &&
        source->data(source_index, QVX_log_list_model::Stream_id_role).toULongLong() !=
            m_state->stream_filter_id)
        return false;
    if (m_state->filter_text.isEmpty())
        return true;
    return source->data(source_index, QVX_log_list_model::Log_text_role)
        .toString()
        .contains(m_state->filter_text, Qt::CaseInsensitive);
}

QList<unsigned long long> QVX_log_filter_proxy::accepted_source_rows(int first, int last) const
{
    QList<unsigned long long> accepted;
    for (int row = first; row <= last; ++row) {
        if (accepts_source_row(row))
            accepted.append(m_state->removed_offset + (unsigned long long)row);
    }
    return accepted;
}

#include "moc_log_filter_proxy.cpp"
