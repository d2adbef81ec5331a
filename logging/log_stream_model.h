/*
 * Declares the model behind the stream chooser. Streams are identified by id and shown by row; a
 * row number holds only until a stream in front of it is removed, so keep the id and ask
 * index_for_id again.
 */
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

// The log streams offered by the log view's stream chooser, with colours for light or dark mode
// and at most one row that stands for all streams together.
class QVX_log_stream_model : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY count_changed)

public:
    enum Roles {
        Stream_id_role = Qt::UserRole + 1,
        Label_role,
        Category_role,
        Color_role,
        Highlight_color_role,
        Is_all_streams_role,
    };
    Q_ENUM(Roles)

    struct Stream_descriptor {
        unsigned long long id = 0; // 0 is the main stream
        QString label;
        QString category;
        QColor color;
        // Used in dark mode only if valid; otherwise color serves both modes.
        QColor dark_color;
        // Returned by file_path_for_id; no role exposes it to views.
        QString file_path;
        bool is_all_streams = false;
    };

    explicit QVX_log_stream_model(QObject* parent = nullptr);
    ~QVX_log_stream_model() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariantMap get(int row) const;

    // Adds a row or, if the id (or the all-streams flag) is already present, overwrites that row
    // where it stands.
    void add_stream(const Stream_descriptor& descriptor);
    void remove_stream(unsigned long long id);
    void set_dark_mode(bool dark_mode);

    int index_for_all_streams() const;
    // Finds ordinary streams only and returns -1 for an unknown id; the all-streams row has its
    // own lookup.
    int index_for_id(unsigned long long id) const;
    bool is_all_streams_index(int row) const;
    bool try_get_id_for_index(int row, unsigned long long* id) const;
    QString file_path_for_id(unsigned long long id) const;

    QColor color_for_entry(const Stream_descriptor& descriptor) const;
    QColor highlight_color_for_entry(const Stream_descriptor& descriptor) const;

Q_SIGNALS:
    void count_changed();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
