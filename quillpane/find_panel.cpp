/*
 * Implements the find and replace bar as a view without search logic. Buttons and keys become
 * signals, and the owner reads the needle, replacement and options back through getters and
 * reports through the status label. Styles given while the panel is hidden wait in pending_style_
 * until open applies them. Size and position are worked out again after opening or restyling,
 * since both can change the size hint.
 */
#include "quillpane/find_panel.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace quillpane {
namespace {

QToolButton* make_button(QWidget* parent, const QString& text, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus in the text field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QString rgb(const QColor& colour)
{
    return colour.name(QColor::HexRgb);
}

} // namespace

Find_panel::Find_panel(QWidget* parent)
    : QFrame(parent), find_field_(new QLineEdit(this)), replace_field_(new QLineEdit(this)),
      replace_button_(make_button(this, QStringLiteral("Replace"), QStringLiteral("Replace"))),
      replace_all_button_(make_button(this, QStringLiteral("All"), QStringLiteral("Replace All"))),
      match_case_(make_button(this, QStringLiteral("Aa"), QStringLiteral("Match Case"))),
      whole_word_(make_button(this, QStringLiteral("W"), QStringLiteral("Whole Word"))),
      status_(new QLabel(this))
{
    // The style sheet in restyle selects the frame by this name, so the two must change together.
    setObjectName(QStringLiteral("quillpane_find_panel"));
    find_field_->setPlaceholderText(QStringLiteral("Find"));
    replace_field_->setPlaceholderText(QStringLiteral("Replace"));
    match_case_->setCheckable(true);
    whole_word_->setCheckable(true);
    auto* previous = make_button(this, QStringLiteral("\u2191"), QStringLiteral("Previous Match"));
    auto* next = make_button(this, QStringLiteral("\u2193"), QStringLiteral("Next Match"));
    auto* close = make_button(this, QStringLiteral("\u00d7"), QStringLiteral("Close"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    grid->addWidget(find_field_, 0, 0);
    grid->addWidget(match_case_, 0, 1);
    grid->addWidget(whole_word_, 0, 2);
    grid->addWidget(status_, 0, 3);
    grid->addWidget(previous, 0, 4);
    grid->addWidget(next, 0, 5);
    grid->addWidget(close, 0, 6);
    grid->addWidget(replace_field_, 1, 0);
    // Replace spans columns 1 to 3 and All spans 4 and 5, lining the second row up under the
    // first.
    grid->addWidget(replace_button_, 1, 1, 1, 3);
    grid->addWidget(replace_all_button_, 1, 4, 1, 2);
    grid->setColumnStretch(0, 1);

    connect(previous, &QToolButton::clicked, this, &Find_panel::previous_requested);
    connect(next, &QToolButton::clicked, this, &Find_panel::next_requested);
    connect(close, &QToolButton::clicked, this, &Find_panel::close_requested);
    connect(replace_button_, &QToolButton::clicked, this, &Find_panel::replace_requested);
    connect(replace_all_button_, &QToolButton::clicked, this, &Find_panel::replace_all_requested);
    // A status describes the previous search text, so editing the text clears it.
    connect(find_field_, &QLineEdit::textChanged, this, [this] { status_->clear(); });
    // The panel has not been shown yet, so this default is only stored, and is used at opening
    // unless a later style replaces it.
    apply_style(Find_panel_style{});
    hide();
}

void Find_panel::open(bool with_replace, const QString& initial_text)
{
    if (pending_style_) {
        restyle(*pending_style_);
        pending_style_.reset();
    }
    replace_field_->setVisible(with_replace);
    replace_button_->setVisible(with_replace);
    replace_all_button_->setVisible(with_replace);
    // An empty initial text keeps the previous needle. Either way the text ends up selected, so
    // typing replaces it.
    if (!initial_text.isEmpty())
        find_field_->setText(initial_text);
    find_field_->selectAll();
    status_->clear();
    show();
    raise();
    // Placed last, because hiding or showing the replace row changes the height that sizeHint
    // gives.
    if (parentWidget())
        place_in(parentWidget()->size());
}

QString Find_panel::needle() const
{
    return find_field_->text();
}

QString Find_panel::replacement() const
{
    return replace_field_->text();
}

bool Find_panel::match_case() const
{
    return match_case_->isChecked();
}

bool Find_panel::whole_word() const
{
    return whole_word_->isChecked();
}

void Find_panel::set_status(const QString& text)
{
    status_->setText(text);
}

// Restyling sets every child's font and a style sheet that repolishes them all; a view sets its colours one
// by one, each restyling the panel, so a hidden panel only keeps the style for its opening.
void Find_panel::apply_style(const Find_panel_style& style)
{
    // isHidden stays false for a shown panel inside a hidden parent, so such a panel is restyled
    // at once.
    if (isHidden()) {
        pending_style_ = style;
        return;
    }
    pending_style_.reset();
    restyle(style);
}

void Find_panel::restyle(const Find_panel_style& style)
{
    setFont(style.font);
    for (auto* child : findChildren<QWidget*>())
        child->setFont(style.font);
    // The placeholders %1 to %9 follow the order of the arguments below, and several are used more
    // than once.
    setStyleSheet(
        QStringLiteral(
            "#quillpane_find_panel { background: %1; color: %2; border: 1px solid %5; }"
            "QLabel, QToolButton { color: %2; background: transparent; border: none; padding: 1px 4px; }"
            "QToolButton:hover { background: %6; }"
            "QToolButton:checked { background: %8; color: %9; }"
            "QToolButton:disabled { color: %7; }"
            "QLineEdit { background: %3; color: %4; border: 1px solid %5;"
            " selection-background-color: %8; selection-color: %9; }")
            .arg(rgb(style.background), rgb(style.foreground), rgb(style.field_background),
                 rgb(style.field_foreground), rgb(style.border), rgb(style.button_hover),
                 rgb(style.disabled_foreground), rgb(style.selection_background),
                 rgb(style.selection_foreground)));
    if (parentWidget())
        place_in(parentWidget()->size());
}

void Find_panel::place_in(QSize area)
{
    // At least 360 wide but never wider than the area: with a hint of 300, an area of 1000 gives
    // width 360 at x 640, and an area of 200 gives width 200 at x 0.
    const int width = std::min(area.width(), std::max(360, sizeHint().width()));
    setGeometry(area.width() - width, 0, width, std::min(area.height(), sizeHint().height()));
}

bool Find_panel::handle_key(QKeyEvent* event, QWidget* target)
{
    // Any other target is treated as the find field.
    const bool in_replace = target == replace_field_;
    switch (event->key()) {
    case Qt::Key_Escape:
        Q_EMIT close_requested();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In the replace field, Control or Alt with Return replaces all and plain Return replaces
        // once. In the find field, Shift reverses the direction.
        if (in_replace)
            Q_EMIT(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier) ? replace_all_requested()
                                                                                : replace_requested());
        else if (event->modifiers() & Qt::ShiftModifier)
            Q_EMIT previous_requested();
        else
            Q_EMIT next_requested();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab is consumed even when the replace field is hidden, so focus does not leave the
        // panel. With two fields, Tab and Backtab both just switch to the other one.
        if (replace_field_->isVisible())
            Q_EMIT focus_requested(in_replace ? static_cast<QWidget*>(find_field_) : replace_field_);
        return true;
    default:
        // Other keys are left for the field to handle.
        return false;
    }
}

} // namespace quillpane
