#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>

#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace quillpane {

struct Find_panel_style {
    QFont font;
    QColor background{QStringLiteral("#f3f3f3")};
    QColor foreground{QStringLiteral("#202020")};
    QColor field_background{QStringLiteral("#ffffff")};
    QColor field_foreground{QStringLiteral("#202020")};
    QColor border{QStringLiteral("#c8c8c8")};
    QColor button_hover{QStringLiteral("#e0e0e0")};
    QColor disabled_foreground{QStringLiteral("#a0a0a0")};
    QColor selection_background{QStringLiteral("#3875d7")};
    QColor selection_foreground{QStringLiteral("#ffffff")};
};

// The find and replace bar drawn over the top right of the editor.
class Find_panel : public QFrame {
    Q_OBJECT
public:
    explicit Find_panel(QWidget* parent);

    void open(bool with_replace, const QString& initial_text);
    QString needle() const;
    QString replacement() const;
    bool match_case() const;
    bool whole_word() const;
    void set_status(const QString& text);
    // Takes effect at once while the panel shows; a hidden panel takes the last style when it opens.
    void apply_style(const Find_panel_style& style);
    void place_in(QSize area);

    QLineEdit* find_field() const { return find_field_; }
    QLineEdit* replace_field() const { return replace_field_; }
    // Return, Escape and Tab inside the fields; true when consumed.
    bool handle_key(QKeyEvent* event, QWidget* target);

Q_SIGNALS:
    void next_requested();
    void previous_requested();
    void replace_requested();
    void replace_all_requested();
    void close_requested();
    void focus_requested(QWidget* field);

private:
    void restyle(const Find_panel_style& style);

    std::optional<Find_panel_style> pending_style_;
    QLineEdit* find_field_;
    QLineEdit* replace_field_;
    QToolButton* replace_button_;
    QToolButton* replace_all_button_;
    QToolButton* match_case_;
    QToolButton* whole_word_;
    QLabel* status_;
};

} // namespace quillpane
