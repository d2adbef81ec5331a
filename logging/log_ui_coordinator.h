#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <memory>

class QVX_log_filter_proxy;
class QVX_log_list_model;
class QVX_log_stream_model;

// Feeds the logger's batches into the log view's models, keeps the built-in stream rows on the
// current log file and turns the chosen stream into the proxy's stream filter.
class QVX_log_ui_coordinator : public QObject {
    Q_OBJECT

public:
    explicit QVX_log_ui_coordinator(QObject* parent = nullptr);
    ~QVX_log_ui_coordinator() override;

    QVX_log_list_model* list_model() const;
    QVX_log_filter_proxy* proxy_model() const;
    QVX_log_stream_model* stream_model() const;

    int current_stream_index() const;
    QString current_stream_file_path() const;
    void set_current_stream_index(int row);
    void apply_all_streams_filter();
    void apply_stream_filter(unsigned long long id);

    void add_stream(unsigned long long id, const QString& label, const QString& category, const QColor& color,
                    const QColor& dark_color, const QString& file_path);
    void remove_stream(unsigned long long id);
    void set_dark_mode(bool dark_mode);
    void set_max_rows(int max_rows);
    void update_main_streams(const QString& log_file_path);

Q_SIGNALS:
    void current_stream_index_changed();
    void log_batch_appended();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
