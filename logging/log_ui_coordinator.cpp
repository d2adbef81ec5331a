/*
 * Ties the logger to the models of the log view. Batches from the logger go into the list model,
 * the filter proxy sits on top of that, and the stream model lists what can be chosen. The chosen
 * stream is remembered here as a flag and an id, not as a row, so it survives changes in the
 * stream list. State's two select helpers set both and update the proxy in the same step, which
 * keeps the choice and the filter in agreement.
 */
#include "logging/log_ui_coordinator.h"

#include "logging/log_filter_proxy.h"
#include "logging/log_list_model.h"
#include "logging/log_stream_model.h"
#include "logging/qvx_logger.h"

// The model pointers don't own anything: the models are children of the coordinator, and QObject
// deletes them.
struct QVX_log_ui_coordinator::State {
    QVX_log_list_model* list_model = nullptr;
    QVX_log_filter_proxy* proxy_model = nullptr;
    QVX_log_stream_model* stream_model = nullptr;
    bool all_streams_selected = true;
    unsigned long long current_stream_id = 0; // 0 whenever all streams are selected

    // Flag and id are set before the proxy is called, so code that runs in response to the new
    // filter already sees the new choice.
    void select_all_streams()
    {
        all_streams_selected = true;
        current_stream_id = 0;
        proxy_model->set_all_streams_filter();
    }

    void select_stream(unsigned long long id)
    {
        all_streams_selected = false;
        current_stream_id = id;
        proxy_model->set_exact_stream_filter_id(id);
    }
};

QVX_log_ui_coordinator::QVX_log_ui_coordinator(QObject* parent)
    : QObject(parent), m_state(std::make_unique<State>())
{
    m_state->list_model = new QVX_log_list_model(this);
    m_state->proxy_model = new QVX_log_filter_proxy(this);
    m_state->proxy_model->setSourceModel(m_state->list_model);
    QVX_logger* logger = QVX_logger::instance();
    m_state->stream_model = new QVX_log_stream_model(this);
    // Fills the empty stream model with "all" in row 0 and "main" in row 1. Later calls find both
    // rows and overwrite them in place.
    update_main_streams(logger->get_log_file_path());

    // Passing this as context ends the connection with the coordinator and runs the lambda in its
    // thread. The signal follows append_batch, so listeners find the new rows in place and pruning
    // done.
    connect(logger, &QVX_logger::log_entries, this, [this](const QList<Log_entry>& entries) {
        m_state->list_model->append_batch(entries);
        Q_EMIT log_batch_appended();
    });
    connect(logger, &QVX_logger::log_file_path_changed, this, &QVX_log_ui_coordinator::update_main_streams);
}

QVX_log_ui_coordinator::~QVX_log_ui_coordinator() = default;

QVX_log_list_model* QVX_log_ui_coordinator::list_model() const
{
    return m_state->list_model;
}

QVX_log_filter_proxy* QVX_log_ui_coordinator::proxy_model() const
{
    return m_state->proxy_model;
}

QVX_log_stream_model* QVX_log_ui_coordinator::stream_model() const
{
    return m_state->stream_model;
}

int QVX_log_ui_coordinator::current_stream_index() const
{
    // The flag has to decide first, because id 0 is also the main stream. A chosen id without a
    // row gives -1.
    if (m_state->all_streams_selected)
        return m_state->stream_model->index_for_all_streams();
    return m_state->stream_model->index_for_id(m_state->current_stream_id);
}

QString QVX_log_ui_coordinator::current_stream_file_path() const
{
    // Falls back to the logger's own file when all streams are selected, when the stream is
    // unknown, or when it has no path.
    if (!m_state->all_streams_selected) {
        const QString path = m_state->stream_model->file_path_for_id(m_state->current_stream_id);
        if (!path.isEmpty())
            return path;
    }
    return QVX_logger::instance()->get_log_file_path();
}

void QVX_log_ui_coordinator::set_current_stream_index(int row)
{
    // Must come before the id lookup, which would return 0 for this row and so select the main
    // stream instead.
    if (m_state->stream_model->is_all_streams_index(row)) {
        if (m_state->all_streams_selected)
            return;
        m_state->select_all_streams();
        Q_EMIT current_stream_index_changed();
        return;
    }
    unsigned long long id = 0;
    // A row that doesn't exist, such as -1, leaves the current choice as it is.
    if (!m_state->stream_model->try_get_id_for_index(row, &id))
        return;
    if (!m_state->all_streams_selected && m_state->current_stream_id == id)
        return;
    m_state->select_stream(id);
    Q_EMIT current_stream_index_changed();
}

void QVX_log_ui_coordinator::apply_all_streams_filter()
{
    m_state->select_all_streams();
}

void QVX_log_ui_coordinator::apply_stream_filter(unsigned long long id)
{
    m_state->select_stream(id);
}

void QVX_log_ui_coordinator::add_stream(unsigned long long id, const QString& label, const QString& category,
                                        const QColor& color, const QColor& dark_color,
                                        const QString& file_path)
{
    m_state->stream_model->add_stream({id, label, category, color, dark_color, file_path, false});
}

void QVX_log_ui_coordinator::remove_stream(unsigned long long id)
{
    if (id == 0)
        return; // the main stream stays
    // Taken before the removal, since deleting a row in front of the chosen one moves it without
    // changing the choice. With id 7 chosen in row 3, removing the stream in row 2 changes the
    // index to 2.
    const int index_before = current_stream_index();
    m_state->stream_model->remove_stream(id);
    // The chosen stream itself is gone, so the view goes back to all streams.
    if (!m_state->all_streams_selected && m_state->current_stream_id == id) {
        m_state->select_all_streams();
        Q_EMIT current_stream_index_changed();
        return;
    }
    if (current_stream_index() != index_before)
        Q_EMIT current_stream_index_changed();
}

void QVX_log_ui_coordinator::set_dark_mode(bool dark_mode)
{
    m_state->stream_model->set_dark_mode(dark_mode);
}

void QVX_log_ui_coordinator::set_max_rows(int max_rows)
{
    m_state->list_model->set_max_rows(max_rows);
}

// Also runs whenever the logger's file path changes. Both rows share id 0 and the path; the last
// field, the all-streams flag, tells them apart.
void QVX_log_ui_coordinator::update_main_streams(const QString& log_file_path)
{
    const QColor white(QStringLiteral("#ffffff"));
    m_state->stream_model->add_stream(
        {0, QStringLiteral("all"), QStringLiteral("all"), white, white, log_file_path, true});
    m_state->stream_model->add_stream(
        {0, QStringLiteral("main"), QStringLiteral("main"), white, white, log_file_path, false});
}

#include "moc_log_ui_coordinator.cpp"
