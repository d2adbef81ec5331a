/*
 * Puts a level, stream and text filter between a log list and its views, as a Qt proxy model.
 * Views and QML address rows by proxy row, and mapToSource and mapFromSource translate between
 * those and the list's own numbering. The private handlers take the arguments of the source
 * model's change signals, so filtering follows the source row by row, while the setters change
 * what is accepted.
 */
#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QVX_log_list_model;

// The rows of the log list that pass a level, stream and text filter, followed incrementally
// as the list appends and prunes, so that views keep their state.
class QVX_log_filter_proxy : public QAbstractProxyModel {
    Q_OBJECT
    Q_PROPERTY(QString filter_text READ filter_text WRITE set_filter_text NOTIFY filter_changed)
    Q_PROPERTY(int filter_level_mask READ filter_level_mask WRITE set_filter_level_mask NOTIFY filter_changed)
    Q_PROPERTY(int count READ count NOTIFY count_changed)

public:
    explicit QVX_log_filter_proxy(QObject* parent = nullptr);
    // Has to be defined where State is a complete type, because destroying the unique_ptr deletes
    // the State.
    ~QVX_log_filter_proxy() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxy_index) const override;
    QModelIndex mapFromSource(const QModelIndex& source_index) const override;

    QVX_log_list_model* source_log_model() const;
    int lower_bound_source_row(int source_row) const;
    int count() const;

    QString filter_text() const;
    int filter_level_mask() const;
    unsigned long long stream_filter_id() const;
    bool is_all_streams_filter() const;
    void set_filter_text(const QString& text);
    void set_filter_level_mask(int mask);
    // Id 0 belongs to the main stream, so it can't be used to mean "no filter"; that case has its
    // own setter.
    void set_exact_stream_filter_id(unsigned long long id);
    void set_all_streams_filter();
    void clear_select_all_selection_if_active();
    void refresh_filter();

    QList<int> source_rows_for_proxy_range(int a, int b) const;

    // Row arguments of the invokable methods are proxy rows, while the list model's selection
    // methods take source rows. If source rows 0, 3 and 8 pass the filter, proxy row 1 is source
    // row 3.
    Q_INVOKABLE QVariantMap get(int proxy_row) const;
    Q_INVOKABLE bool set_selected(int proxy_row, bool selected);
    Q_INVOKABLE void set_selected_range(int start_proxy_row, int end_proxy_row, bool selected);
    Q_INVOKABLE void replace_selection_range(int start_proxy_row, int end_proxy_row);
    Q_INVOKABLE void select_all();
    Q_INVOKABLE void clear_selection();
    Q_INVOKABLE void clear();
    Q_INVOKABLE QString selected_log_text() const;
    Q_INVOKABLE QStringList selected_log_texts() const;

Q_SIGNALS:
    void count_changed();
    void filter_changed();

private:
    void source_rows_inserted(const QModelIndex& parent, int first, int last);
    // Arrives while the list still holds the rows under their old numbers; by the time of
    // rowsRemoved the later rows and the selection have been renumbered.
    void source_rows_about_to_be_removed(const QModelIndex& parent, int first, int last);
    void source_rows_removed(const QModelIndex& parent, int first, int last);
    void source_data_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                             const QList<int>& roles);
    void source_header_data_changed(Qt::Orientation orientation, int first, int last);
    void source_model_reset();
    void source_model_destroyed();

    void rebuild_mapping();
    bool accepts_source_row(int source_row) const;
    QList<unsigned long long> accepted_source_rows(int first, int last) const;
    void finish_filter_change();

    struct State;
    std::unique_ptr<State> m_state;
};
