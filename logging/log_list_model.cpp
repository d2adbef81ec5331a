/*
 * Stores log entries as rows of a Qt list model, together with a selection that stays cheap when
 * everything is selected. Batches are appended at the end, then prune_if_needed drops the oldest
 * rows beyond the limit and shifts the stored selection by the same amount. The selection is
 * either a set of selected rows or, in select-all mode, a set of exceptions, and is_row_selected
 * hides that difference from the other methods. Selection changes reach views as dataChanged with
 * Is_selected_role alone.
 */
#include "logging/log_list_model.h"

#include <QSet>

#include <algorithm>

// Both sets hold row numbers into items, so whatever removes rows must renumber or clear them. The
// set that the current mode doesn't use is kept empty.
struct QVX_log_list_model::State {
    QList<Item> items;
    QSet<int> selected_rows;   // meaningful while select-all is off
    QSet<int> deselected_rows; // meaningful while select-all is on
    bool select_all_active = false;
    int max_rows = 10000; // 0 or less: no limit
};

QVX_log_list_model::QVX_log_list_model(QObject* parent)
    : QAbstractListModel(parent), m_state(std::make_unique<State>())
{
}

QVX_log_list_model::~QVX_log_list_model() = default;

int QVX_log_list_model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_state->items.size());
}

QVariant QVX_log_list_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_state->items.size())
        return {};
    const Item& item = m_state->items.at(index.row());
    switch (role) {
    case Log_text_role:
        return item.text;
    case Log_level_role:
        return int(item.level);
    case Stream_id_role:
        return QVariant::fromValue<qulonglong>(item.stream_id);
    case Is_selected_role:
        return is_row_selected(index.row());
    case Meta_text_role:
        // With prefix_length 5, the text "abcdefgh" gives "abcde" as meta text and "fgh" as
        // message text. Below 1 there is no meta text and the message is the whole text.
        return item.prefix_length >= 1 ? item.text.left(item.prefix_length) : QString();
    case Message_text_role:
        if (item.prefix_length < 1)
            return item.text;
        return item.text.size() > item.prefix_length ? item.text.mid(item.prefix_length) : QString();
    default:
        return {};
    }
}

bool QVX_log_list_model::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The selection is the one thing that can be written through the model. The result is also
    // false when the row already has the requested state.
    if (role != Is_selected_role || !index.isValid() || index.row() < 0 ||
        index.row() >= m_state->items.size())
        return false;
    return set_selected_rows({index.row()}, value.toBool());
}

Qt::ItemFlags QVX_log_list_model::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> QVX_log_list_model::roleNames() const
{
    return {
        {Log_text_role, "log_text"},       {Log_level_role, "log_level"}, {Stream_id_role, "stream_id"},
        {Is_selected_role, "is_selected"}, {Meta_text_role, "meta_text"}, {Message_text_role, "message_text"},
    };
}

// While select-all is active, appended rows count as selected at once, since they are not among
// the exceptions.
void QVX_log_list_model::append_batch(const QList<Log_entry>& entries)
{
    if (entries.isEmpty())
        return;
    const int first = int(m_state->items.size());
    // Qt takes an inclusive range: 2 entries added to 3 rows are announced as rows 3 to 4.
    beginInsertRows(QModelIndex(), first, first + int(entries.size()) - 1);
    m_state->items.reserve(m_state->items.size() + entries.size());
    for (const Log_entry& entry : entries)
        m_state->items.append(
            Item{entry.text, std::int32_t(entry.level), entry.stream_id, entry.prefix_length});
    endInsertRows();
    // Pruning waits until the insertion is finished, because the two row changes must not nest.
    // For a moment the model may therefore hold more than max_rows rows.
    prune_if_needed();
}

void QVX_log_list_model::clear_all()
{
    // An empty model has no valid range to announce (it would be 0 to -1), but the selection state
    // is reset all the same.
    const bool has_rows = !m_state->items.isEmpty();
    if (has_rows)
        beginRemoveRows(QModelIndex(), 0, int(m_state->items.size()) - 1);
    m_state->items.clear();
    m_state->selected_rows.clear();
    m_state->deselected_rows.clear();
    m_state->select_all_active = false;
    if (has_rows)
        endRemoveRows();
}

void QVX_log_list_model::set_max_rows(int max_rows)
{
    if (max_rows == m_state->max_rows)
        return;
    m_state->max_rows = max_rows;
    prune_if_needed();
}

bool QVX_log_list_model::is_row_selected(int row) const
{
    if (row < 0 || row >= m_state->items.size())
        return false;
    if (m_state->select_all_active)
        return !m_state->deselected_rows.contains(row);
    return m_state->selected_rows.contains(row);
}

bool QVX_log_list_model::is_select_all_active() const
{
    return m_state->select_all_active;
}

// Rows out of range and rows already in the requested state are skipped, and the result tells
// whether anything changed. The input may be in any order.
bool QVX_log_list_model::set_selected_rows(const QList<int>& rows, bool selected)
{
    if (rows.isEmpty())
        return false;
    const int count = int(m_state->items.size());
    QSet<int> seen;
    QList<int> changed;
    for (int row : rows) {
        if (row < 0 || row >= count || seen.contains(row))
            continue;
        seen.insert(row);
        if (is_row_selected(row) == selected)
            continue;
        // The meaning of the set is inverted here: selecting a row removes it from the exceptions,
        // and deselecting it adds one.
        if (m_state->select_all_active) {
            if (selected)
                m_state->deselected_rows.remove(row);
            else
                m_state->deselected_rows.insert(row);
        } else {
            if (selected)
                m_state->selected_rows.insert(row);
            else
                m_state->selected_rows.remove(row);
        }
        changed.append(row);
    }
    if (changed.isEmpty())
        return false;
    // announce_selection_changes finds runs by comparing neighbours, so it needs ascending rows.
    std::sort(changed.begin(), changed.end());
    announce_selection_changes(changed);
    return true;
}

// Makes the given rows the whole selection and returns whether that changed anything. Out of range
// rows are dropped, so an empty or wholly invalid list deselects everything.
bool QVX_log_list_model::replace_selected_rows(const QList<int>& rows)
{
    const int count = int(m_state->items.size());
    QSet<int> new_set;
    for (int row : rows) {
        if (row >= 0 && row < count)
            new_set.insert(row);
    }

    // Leaving select-all mode reports every row instead of working out which ones differ.
    if (m_state->select_all_active) {
        m_state->select_all_active = false;
        m_state->deselected_rows.clear();
        m_state->selected_rows = std::move(new_set);
        announce_every_row_selection();
        return true;
    }

    // Only rows that are in one set but not in the other are reported. Going from {1, 2} to {2, 3}
    // announces rows 1 and 3 and leaves row 2 alone.
    QList<int> changed;
    for (int row : std::as_const(m_state->selected_rows)) {
        if (!new_set.contains(row))
            changed.append(row);
    }
    for (int row : std::as_const(new_set)) {
        if (!m_state->selected_rows.contains(row))
            changed.append(row);
    }
    if (changed.isEmpty())
        return false;
    m_state->selected_rows = std::move(new_set);
    std::sort(changed.begin(), changed.end());
    announce_selection_changes(changed);
    return true;
}

void QVX_log_list_model::select_all()
{
    if (m_state->select_all_active && m_state->deselected_rows.isEmpty() && m_state->selected_rows.isEmpty())
        return;
    m_state->select_all_active = true;
    m_state->selected_rows.clear();
    m_state->deselected_rows.clear();
    announce_every_row_selection();
}

void QVX_log_list_model::clear_selection()
{
    // Outside select-all mode this route announces just the rows that were selected, and nothing
    // if there were none.
    if (!m_state->select_all_active) {
        replace_selected_rows({});
        return;
    }
    m_state->select_all_active = false;
    m_state->selected_rows.clear();
    m_state->deselected_rows.clear();
    announce_every_row_selection();
}

void QVX_log_list_model::prune_if_needed()
{
    const int count = int(m_state->items.size());
    if (m_state->max_rows <= 0 || count <= m_state->max_rows)
        return;
    const int excess = count - m_state->max_rows;

    // Row numbers fall by the number of rows removed. With a limit of 10000 and 10003 rows, excess
    // is 3: selected row 5 becomes row 2, and rows 0 to 2 leave the selection.
    const QSet<int>& in_use = m_state->select_all_active ? m_state->deselected_rows : m_state->selected_rows;
    QSet<int> renumbered;
    for (int row : in_use) {
        if (row >= excess)
            renumbered.insert(row - excess);
    }

    beginRemoveRows(QModelIndex(), 0, excess - 1);
    m_state->items.remove(0, excess);
    // The renumbered set goes in between beginRemoveRows and endRemoveRows, so listeners to
    // rowsAboutToBeRemoved still see the old numbers and listeners to rowsRemoved see items and
    // selection that agree.
    if (m_state->select_all_active)
        m_state->deselected_rows = std::move(renumbered);
    else
        m_state->selected_rows = std::move(renumbered);
    endRemoveRows();
}

// Emits one dataChanged for each run of consecutive rows: 2, 3, 4, 7 gives 2 to 4 and then 7 to 7.
// The rows must be ascending and without duplicates.
void QVX_log_list_model::announce_selection_changes(const QList<int>& sorted_rows)
{
    const QList<int> roles{Is_selected_role};
    qsizetype run_start = 0;
    // The loop goes one step past the last element so that the final run is emitted too.
    for (qsizetype i = 1; i <= sorted_rows.size(); ++i) {
        if (i < sorted_rows.size() && sorted_rows.at(i) == sorted_rows.at(i - 1) + 1)
            continue;
        Q_EMIT dataChanged(index(sorted_rows.at(run_start), 0), index(sorted_rows.at(i - 1), 0), roles);
        run_start = i;
    }
}

void QVX_log_list_model::announce_every_row_selection()
{
    if (m_state->items.isEmpty())
        return;
    Q_EMIT dataChanged(index(0, 0), index(int(m_state->items.size()) - 1, 0), {Is_selected_role});
}

#include "moc_log_list_model.cpp"
