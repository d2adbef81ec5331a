#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class Quillpane_item;

// Highlights every occurrence of the selected word in a document shared by its views.
class Quillpane_occurrences : public QObject {
    Q_OBJECT
    Q_PROPERTY(QByteArray occurrence_rows READ occurrence_rows NOTIFY occurrence_rows_changed)
public:
    static constexpr int indicator = 28;
    static constexpr int match_limit = 10000;

    Quillpane_occurrences(Quillpane_item& document_owner, QObject* parent = nullptr);

    static void configure_view(Quillpane_item& item, const QColor& colour);
    // Takes the word from the selection of the given view of the document.
    void highlight_selected_word(Quillpane_item& item);
    bool active() const;
    void clear();
    // The 1-based lines holding an occurrence, ascending, separated by commas.
    QByteArray occurrence_rows() const;

Q_SIGNALS:
    void occurrence_rows_changed();

private:
    void set_rows(QByteArray rows);

    QPointer<Quillpane_item> owner_;
    QByteArray word_;
    QByteArray rows_;
    bool active_ = false;
};
