#pragma once

#include "text/text_keybindings.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QVX_text_document_item;

// The keyboard command layer of one editor item. While a scheme other than "default" is chosen it
// takes every key press of the focused item and turns it into typed text, a pending stroke or an
// action carried out on the editor through Scintilla messages. A plain class on the GUI thread,
// owned by its item and never outliving it. Signals of the item (save, close) may destroy or rebind
// the item midway; every step after such a call first checks a Guard.
class QVX_text_editor_input {
public:
    using Action = qvx::text_keybindings::Action;
    using Context = qvx::text_keybindings::Context;
    using Scheme = qvx::text_keybindings::Scheme;
    // Milliseconds of a monotonic clock; tests inject their own for the pending-stroke expiry.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t pending_expiry_ms = 1500;
    static constexpr int count_limit = 10000;
    // A counted paste that would insert more than this does nothing.
    static constexpr std::int64_t paste_limit_bytes = std::int64_t(64) << 20;

    // The range a modal motion describes.
    struct motion_t {
        bool inclusive = false;
        bool linewise = false;
        bool valid = false;
    };
    struct Motion_target {
        long position = 0;
        motion_t range;
    };
    // A text object's range, end exclusive.
    struct Text_range {
        long start = 0;
        long end = 0;
    };

    struct Key_resolution {
        enum Kind : std::uint32_t {
            pass = 0,
            consume,
            insert_text,
            compose,
            cancel_composition,
            prefix,
            run_action
        };
        Kind kind = pass;
        Action action = Action::none;
        std::uint32_t argument = 0;
        bool reset_pending = false;
    };

    // Holds while the item lives, its view revision is unchanged and no scheme or document change
    // happened in the layer.
    class Guard {
    public:
        explicit Guard(const QVX_text_editor_input& input);
        bool current() const;

    private:
        const QVX_text_editor_input& input_;
        QPointer<QVX_text_document_item> item_;
        std::uint64_t view_revision_;
        std::uint64_t generation_;
    };

    // One undo step for a compound edit; closes only the group it opened on the same document.
    class Undo_action {
    public:
        explicit Undo_action(QVX_text_editor_input& input);
        ~Undo_action();
        Undo_action(const Undo_action&) = delete;
        Undo_action& operator=(const Undo_action&) = delete;

    private:
        QVX_text_editor_input& input_;
        QPointer<QVX_text_document_item> item_;
        std::uint64_t generation_;
    };

    explicit QVX_text_editor_input(QVX_text_document_item& item);
    ~QVX_text_editor_input();
    QVX_text_editor_input(const QVX_text_editor_input&) = delete;
    QVX_text_editor_input& operator=(const QVX_text_editor_input&) = delete;

    // Called by the item.
    bool active() const;
    bool claims(const QKeyEvent& event) const;
    void key_press(QKeyEvent& event);
    bool set_scheme(const QString& id);
    QString scheme_id() const;
    bool accepts_input_method() const;
    void prepare_text_input();
    void focus_lost();
    void admission_changed();
    void source_changing();
    void view_updated(bool from_editor);
    QString context_menu_text(int command_id, const QString& native_text) const;

    // Used by the commands.
    Key_resolution resolve(const QKeyEvent& event) const;
    void execute(Action action, int argument, bool auto_repeat);
    void set_context(Context context);
    Context context() const { return context_; }
    void apply_mode_feedback();
    void finish_composition(bool commit);
    void reset_pending();
    bool pending() const;
    bool pending_expired() const;
    void touch_pending();
    void set_clock(Clock clock);
    int undo_depth() const { return undo_depth_; }
    bool can_edit() const;
    void begin_insert();
    void leave_insert();
    void begin_undo();
    void end_undo(std::uint64_t generation);
    void end_all_undo();

    // Document access; positions are byte positions of the editor's UTF-8 document.
    long length() const;
    long line_of(long pos) const;
    long line_start(long line) const;
    long line_end(long line) const;
    long next(long pos) const;
    long previous(long pos) const;
    long first_nonblank(long line) const;
    char32_t character_at(long pos) const;
    QByteArray newline() const;
    long normal_position(long pos) const;
    void place_caret(long pos);
    bool range_editable(long start, long end) const;
    QByteArray range_text(long start, long end) const;
    bool replace_range(long start, long end, const QByteArray& bytes);
    bool focused() const;

    // Common and native commands.
    void execute_common(Action action, bool auto_repeat);
    void execute_native(Action action);
    void set_emacs_mark();
    void select_line();

    // Line-editing commands.
    bool comment(Action action);
    bool comment_block(Action action, const char* open, const char* close, bool whole_lines);
    bool duplicate_lines(bool up);
    bool move_lines(bool up);
    bool insert_line(bool above);
    bool copy_lines(bool cut);
    bool cut_to(Action action);
    QMetaObject::Connection line_copy_connection(bool drop_leading_break, const QByteArray& suffix);
    void copy_range(long from, long to, bool as_lines);
    bool cut_range(long from, long to);

    // The modal engine: state machine and motions.
    void execute_vim(Action action, int argument, bool auto_repeat);
    Motion_target motion(Action action, int count, bool count_given, bool operator_pending);
    Motion_target find_character(Action action, int count, bool repeat) const;
    void apply_motion(Action operator_or_none, long from, long to, motion_t range);
    int word_class(long pos, bool big) const;
    long word_forward(long pos, bool big) const;
    long word_backward(long pos, bool big) const;
    long word_end(long pos, bool big) const;
    long caret() const;
    long visual_anchor() const;
    void select_visual(long anchor, long caret);

    // Operators and text objects.
    void operate(Action op, long a, long b, motion_t range);
    void operate_lines(Action op, long first_line, long last_line);
    void shift_lines(long first_line, long last_line, bool right, int count);
    void operator_shortcut(Action action, int count);
    void text_object(Action op, char32_t ch, bool around, int count);
    std::optional<Text_range> word_object(long pos, bool around, bool big, int count) const;
    std::optional<Text_range> delimited_object(char32_t ch, bool around, int count) const;
    bool escaped(long pos) const;

    // Insert entries, visual mode and the remaining modal commands.
    void undo_steps(bool redo, int count);
    void enter_insert(long position);
    void open_line(bool above);
    void toggle_visual(bool linewise);
    void replace_characters(char32_t ch, int count);
    void join_lines(bool raw, int count);
    void paste(bool after, int count);

private:
    struct Line_range {
        long first = 0;
        long last = 0;
    };

    long send(unsigned int message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0) const;
    Line_range selected_line_range() const;
    // Start of the line after `line`, or the document end after the last line.
    long line_after(long line) const;
    std::int64_t now_ms() const;

    QVX_text_document_item& item_;
    Scheme scheme_ = Scheme::default_scheme;
    std::optional<qvx::text_keybindings::Keymap> keymap_;
    Context context_ = Context::editing;
    std::vector<qvx::text_keybindings::stroke_t> pending_strokes_;
    std::optional<std::int64_t> pending_started_ms_;
    Clock clock_;
    int count_ = 0;
    Action pending_operator_ = Action::none;
    int operator_count_ = 1;
    bool operator_count_given_ = false;
    Action pending_character_action_ = Action::none;
    Action last_find_action_ = Action::none;
    char32_t last_find_character_ = 0;
    bool visual_linewise_ = false;
    long visual_caret_ = 0;
    long visual_anchor_position_ = 0;
    std::optional<std::int64_t> column_memory_;
    long seen_caret_ = 0;
    long seen_anchor_ = 0;
    std::uint64_t seen_revision_ = 0;
    std::uint64_t mark_revision_ = 0;
    int saved_caret_style_ = 0;
    bool saved_accepts_input_method_ = true;
    int undo_depth_ = 0;
    bool insert_group_open_ = false;
    bool in_key_press_ = false;
    bool adjusting_caret_ = false;
    std::uint64_t generation_ = 0;
};
