/*
 * Declares the list model that holds log rows and their selection. Writers use append_batch,
 * clear_all and set_max_rows, and readers go through the roles. Row numbers are not stable:
 * pruning at the front lowers the number of each remaining row, so keep no row number across an
 * append.
 */
#pragma once

#include "logging/log_entry.h"

#include <QAbstractListModel>
#include <QList>

#include <cstdint>
#include <memory>

// Bounded rows of the log view with their selection; rows enter at the end and leave at the front.
class QVX_log_list_model : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role : int {
        Log_text_role = Qt::UserRole + 1,
        Log_level_role,
        Stream_id_role,
        Is_selected_role,
        Meta_text_role,
        Message_text_role,
    };

    struct Item {
        QString text;
        std::int32_t level = 0;
        unsigned long long stream_id = 0;
        // Number of leading characters of text that form the meta part; below 1 the whole text is
        // the message.
        std::int32_t prefix_length = 0;
    };

    explicit QVX_log_list_model(QObject* parent = nullptr);
    ~QVX_log_list_model() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append_batch(const QList<Log_entry>& entries);
    void clear_all();
    void set_max_rows(int max_rows);

    bool is_row_selected(int row) const;
    bool is_select_all_active() const;
    // Returns true only if at least one row changed its state; rows that don't exist are ignored.
    bool set_selected_rows(const QList<int>& rows, bool selected);
    bool replace_selected_rows(const QList<int>& rows);
    void select_all();
    void clear_selection();

private Q_SLOTS:
    void prune_if_needed();

private:
    void announce_selection_changes(const QList<int>& sorted_rows);
    void announce_every_row_selection();

    struct State;
    std::unique_ptr<State> m_state;
};
