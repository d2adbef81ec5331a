/*
 * Keeps the list of log streams for a chooser and answers lookups by row and by id. Adding a
 * stream whose id is already there replaces its row, so callers can use add_stream for updates as
 * well. The hash from id to row must match the list after each change, and the all-streams row
 * stays out of it and is found by a scan. Colours are worked out on reading from the descriptor
 * and the dark mode flag.
 */
#include "logging/log_stream_model.h"

#include <QHash>

struct QVX_log_stream_model::State {
    QList<Stream_descriptor> streams;
    QHash<unsigned long long, int> id_to_index; // every row except the all-streams row
    bool dark_mode = false;

    bool has_row(int row) const { return row >= 0 && row < streams.size(); }

    // Builds the whole hash anew, because removing a row changes the number of each row behind it.
    void rebuild_id_to_index()
    {
        id_to_index.clear();
        for (int row = 0; row < streams.size(); ++row) {
            if (!streams.at(row).is_all_streams)
                id_to_index.insert(streams.at(row).id, row);
        }
    }
};

QVX_log_stream_model::QVX_log_stream_model(QObject* parent)
    : QAbstractListModel(parent), m_state(std::make_unique<State>())
{
}

QVX_log_stream_model::~QVX_log_stream_model() = default;

int QVX_log_stream_model::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_state->streams.size());
}

QVariant QVX_log_stream_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_state->has_row(index.row()))
        return {};
    const Stream_descriptor& stream = m_state->streams.at(index.row());
    switch (role) {
    case Stream_id_role:
        return QVariant::fromValue<qulonglong>(stream.id);
    case Label_role:
        return stream.label;
    case Category_role:
        return stream.category;
    case Color_role:
        return color_for_entry(stream);
    case Highlight_color_role:
        return highlight_color_for_entry(stream);
    case Is_all_streams_role:
        return stream.is_all_streams;
    default:
        return {};
    }
}

QHash<int, QByteArray> QVX_log_stream_model::roleNames() const
{
    return {
        {Stream_id_role, "stream_id"},
        {Label_role, "label"},
        {Category_role, "category"},
        {Color_role, "color"},
        {Highlight_color_role, "highlightColor"},
        {Is_all_streams_role, "is_all_streams"},
    };
}

// Gives QML a whole row as one map, with the same keys as roleNames; an unknown row gives an empty
// map.
QVariantMap QVX_log_stream_model::get(int row) const
{
    if (!m_state->has_row(row))
        return {};
    const QModelIndex row_index = index(row, 0);
    return {
        {QStringLiteral("stream_id"), data(row_index, Stream_id_role)},
        {QStringLiteral("label"), data(row_index, Label_role)},
        {QStringLiteral("category"), data(row_index, Category_role)},
        {QStringLiteral("color"), data(row_index, Color_role)},
        {QStringLiteral("highlightColor"), data(row_index, Highlight_color_role)},
        {QStringLiteral("is_all_streams"), data(row_index, Is_all_streams_role)},
    };
}

void QVX_log_stream_model::add_stream(const Stream_descriptor& descriptor)
{
    // The all-streams row is looked up by its flag, not by its id, because it may share an id with
    // an ordinary stream: the coordinator adds both "all" and "main" with id 0.
    const int existing =
        descriptor.is_all_streams ? index_for_all_streams() : m_state->id_to_index.value(descriptor.id, -1);
    if (existing >= 0) {
        // Replacing in place keeps the row number, so the hash stays right and the count does not
        // change.
        m_state->streams[existing] = descriptor;
        const QModelIndex row_index = index(existing, 0);
        Q_EMIT dataChanged(row_index, row_index,
                           {Stream_id_role, Label_role, Category_role, Color_role, Highlight_color_role,
                            Is_all_streams_role});
        return;
    }

    const int row = int(m_state->streams.size());
    beginInsertRows(QModelIndex(), row, row);
    m_state->streams.append(descriptor);
    if (!descriptor.is_all_streams)
        m_state->id_to_index.insert(descriptor.id, row);
    endInsertRows();
    Q_EMIT count_changed();
}

// Unknown ids are ignored. The all-streams row can't be removed this way, since its id is never
// put in the hash.
void QVX_log_stream_model::remove_stream(unsigned long long id)
{
    const auto found = m_state->id_to_index.constFind(id);
    if (found == m_state->id_to_index.cend())
        return;
    const int row = found.value();
    beginRemoveRows(QModelIndex(), row, row);
    m_state->streams.removeAt(row);
    // With ids 0, 5 and 7 in rows 1, 2 and 3, removing 5 moves 7 to row 2. The hash has to follow
    // before endRemoveRows, as listeners to rowsRemoved may look up ids.
    m_state->rebuild_id_to_index();
    endRemoveRows();
    Q_EMIT count_changed();
}

void QVX_log_stream_model::set_dark_mode(bool dark_mode)
{
    if (dark_mode == m_state->dark_mode)
        return;
    m_state->dark_mode = dark_mode;
    // Only the two colour roles depend on the mode. An empty model has no row range to report.
    if (!m_state->streams.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_state->streams.size()) - 1, 0),
                           {Color_role, Highlight_color_role});
}

// Returns -1 when no such row has been added.
int QVX_log_stream_model::index_for_all_streams() const
{
    for (int row = 0; row < m_state->streams.size(); ++row) {
        if (m_state->streams.at(row).is_all_streams)
            return row;
    }
    return -1;
}

int QVX_log_stream_model::index_for_id(unsigned long long id) const
{
    return m_state->id_to_index.value(id, -1);
}

bool QVX_log_stream_model::is_all_streams_index(int row) const
{
    return m_state->has_row(row) && m_state->streams.at(row).is_all_streams;
}

// On failure the output is left untouched. The all-streams row succeeds too and yields its stored
// id, so a caller that must tell it from a stream has to ask is_all_streams_index first.
bool QVX_log_stream_model::try_get_id_for_index(int row, unsigned long long* id) const
{
    if (!m_state->has_row(row) || !id)
        return false;
    *id = m_state->streams.at(row).id;
    return true;
}

// An unknown id gives an empty path, the same result as a stream stored without one.
QString QVX_log_stream_model::file_path_for_id(unsigned long long id) const
{
    const int row = index_for_id(id);
    return row >= 0 ? m_state->streams.at(row).file_path : QString();
}

// Falls back step by step: the dark colour in dark mode if it is valid, then the normal colour,
// then white. A stream without a dark colour therefore keeps its normal one in dark mode.
QColor QVX_log_stream_model::color_for_entry(const Stream_descriptor& descriptor) const
{
    if (m_state->dark_mode && descriptor.dark_color.isValid())
        return descriptor.dark_color;
    if (descriptor.color.isValid())
        return descriptor.color;
    return QColor(QStringLiteral("#ffffff"));
}

QColor QVX_log_stream_model::highlight_color_for_entry(const Stream_descriptor& descriptor) const
{
    const QColor effective = color_for_entry(descriptor);
    // The factor 110 shifts brightness by roughly a tenth, upwards in dark mode and downwards in
    // light mode.
    return m_state->dark_mode ? effective.lighter(110) : effective.darker(110);
}

#include "moc_log_stream_model.cpp"
