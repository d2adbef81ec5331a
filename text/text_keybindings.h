/*
 * Declares the vocabulary of the keyboard layer: schemes, contexts, actions, strokes and the
 * keymap that ties them together. A Keymap comes from create, which validates its table, or is
 * default-constructed and empty. Event conversion and matching share stroke_t, so both sides must
 * follow the same normal form for their equality test to succeed. The detail functions take the
 * platform as a parameter, which lets either platform's behaviour be requested on any system.
 */
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QKeyEvent;

namespace qvx::text_keybindings {

// Each scheme has a matching entry in k_scheme_ids, and Keymap::create needs a case for it; a
// value without a case yields no keymap.
enum class Scheme : std::uint32_t {
    default_scheme = 0,
    visual_studio = 1,
    vscode = 2,
    qt_creator = 3,
    jetbrains = 4,
    sublime_text = 5,
    vim = 6,
    emacs = 7,
};

// The command layer looks strokes up in its current context only.
enum class Context : std::uint32_t {
    // Zero is also the context a fresh binding_t starts with.
    editing = 0,
    vim_normal = 1,
    vim_visual = 2,
};

// The numeric order is part of the contract with scintilla_message, whose table is indexed by
// value. Inserting or moving an action before set_mark shifts the later entries onto wrong
// messages unless the table changes with it; additions after upper_case leave the table untouched.
enum class Action : std::uint32_t {
    none = 0,
    cancel,
    move_left,
    move_right,
    move_up,
    move_down,
    move_word_left,
    move_word_right,
    move_word_end_right,
    move_line_start,
    move_home,
    move_line_end,
    move_document_start,
    move_document_end,
    move_page_up,
    move_page_down,
    select_left,
    select_right,
    select_up,
    select_down,
    select_word_left,
    select_word_right,
    select_word_end_right,
    select_line_start,
    select_home,
    select_line_end,
    select_document_start,
    select_document_end,
    select_page_up,
    select_page_down,
    select_all,
    select_line,
    delete_back,
    delete_forward,
    delete_word_left,
    delete_word_right,
    delete_line,
    delete_line_left,
    delete_line_right,
    cut,
    copy,
    cut_selection_or_line,
    copy_selection_or_line,
    paste,
    cut_line,
    copy_line,
    kill_line,
    kill_word_left,
    kill_word_right,
    undo,
    redo,
    tab,
    back_tab,
    new_line,
    find,
    find_replace,
    find_next,
    find_previous,
    save,
    save_as,
    reload,
    close,
    toggle_bookmark,
    next_bookmark,
    previous_bookmark,
    comment_lines,
    uncomment_lines,
    toggle_line_comment,
    toggle_block_comment,
    duplicate_selection,
    duplicate_lines_up,
    duplicate_lines_down,
    move_lines_up,
    move_lines_down,
    insert_line_above,
    insert_line_below,
    lower_case,
    upper_case,
    // Value 78, the first one past the Scintilla table, so from here on scintilla_message gives 0.
    set_mark,
    vim_escape,
    vim_command_line,
    vim_save_and_close,
    vim_discard_and_close,
    vim_insert,
    vim_append,
    vim_insert_at_line_start,
    vim_append_at_line_end,
    vim_open_line_below,
    vim_open_line_above,
    vim_visual,
    vim_visual_line,
    vim_visual_swap_ends,
    vim_left,
    vim_right,
    vim_up,
    vim_down,
    vim_word_forward,
    vim_word_backward,
    vim_word_end,
    vim_big_word_forward,
    vim_big_word_backward,
    vim_big_word_end,
    vim_find_char,
    vim_find_char_backward,
    vim_till_char,
    vim_till_char_backward,
    vim_repeat_find,
    vim_repeat_find_reverse,
    vim_match_pair,
    vim_line_start,
    vim_first_non_blank,
    vim_line_end,
    vim_first_line,
    vim_last_line,
    vim_delete,
    vim_change,
    vim_yank,
    vim_indent,
    vim_outdent,
    vim_delete_char,
    vim_delete_char_before,
    vim_delete_to_line_end,
    vim_change_to_line_end,
    vim_substitute_char,
    vim_substitute_line,
    vim_replace_char,
    vim_join_lines,
    vim_join_lines_raw,
    vim_inner_object,
    vim_around_object,
    vim_paste_after,
    vim_paste_before,
    vim_count_digit,
};

// Control always means the Control key and Meta the Command key on macOS; a text stroke has no modifiers.
struct stroke_t {
    // Holds a Unicode code point if text is true and a Qt::Key value otherwise.
    std::uint32_t key = 0;
    std::uint32_t modifiers = 0;
    bool text = false;

    // All three fields take part, so the text "A" and the key Qt::Key_A differ although both hold
    // 65.
    friend bool operator==(const stroke_t&, const stroke_t&) = default;
};

// One to three strokes that trigger an action in one context.
struct binding_t {
    Context context = Context::editing;
    std::array<stroke_t, 3> strokes{};
    // Number of strokes in use; the remaining array elements stay default-constructed and carry no
    // meaning.
    std::uint8_t count = 0;
    Action action = Action::none;
    // Extra value handed through to match_t. The vim digits use it, so that nine bindings can
    // share vim_count_digit.
    std::int32_t argument = 0;
};

// With prefix, the strokes so far begin a longer binding and action stays none; action and
// argument count only with full.
struct match_t {
    enum Kind : std::uint32_t { none = 0, prefix = 1, full = 2 };
    Kind kind = none;
    Action action = Action::none;
    std::int32_t argument = 0;
};

// An immutable table of bindings, searched in the order they were added.
class Keymap {
public:
    // Empty for a value outside the schemes and for a table with a prefix clash.
    static std::optional<Keymap> create(Scheme scheme, bool mac);

    match_t match(std::span<const stroke_t> pending, stroke_t next, Context context) const;
    QString shortcut_label(Action action, Context context) const;

    const std::vector<binding_t>& bindings() const { return bindings_; }
    bool mac() const { return mac_; }

    Keymap() = default;

private:
    // Private because it does not check the table; create calls it after validation or with an
    // empty list.
    Keymap(std::vector<binding_t> bindings, bool mac) : bindings_(std::move(bindings)), mac_(mac) {}

    std::vector<binding_t> bindings_;
    bool mac_ = false;
};

namespace detail {

// The size is spelled out, so a new scheme needs the 8 raised as well as an entry here.
inline constexpr std::array<std::pair<Scheme, const char*>, 8> k_scheme_ids{{
    {Scheme::default_scheme, "default"},
    {Scheme::visual_studio, "visual-studio"},
    {Scheme::vscode, "vscode"},
    {Scheme::qt_creator, "qt-creator"},
    {Scheme::jetbrains, "jetbrains"},
    {Scheme::sublime_text, "sublime-text"},
    {Scheme::vim, "vim"},
    {Scheme::emacs, "emacs"},
}};

// Qt reports the Command key as Control only on macOS; elsewhere the event already names the physical key.
// The command layer builds the keymap flavour of the platform it runs on.
#ifdef Q_OS_MACOS
inline constexpr bool k_qt_swaps_control_and_meta = true;
inline constexpr bool k_mac_keymaps = true;
#else
inline constexpr bool k_qt_swaps_control_and_meta = false;
inline constexpr bool k_mac_keymaps = false;
#endif

// The swap is passed in rather than read from the platform constant, so both outcomes can be
// reached on one system.
stroke_t stroke_from_event(const QKeyEvent& event, bool swap_control_and_meta);
QString stroke_label(const stroke_t& stroke, bool mac);

}

// Exact and case-sensitive: the persisted setting must name a scheme as written.
std::optional<Scheme> scheme_from_id(const QString& id);
stroke_t stroke_from_event(const QKeyEvent& event);
std::uint32_t scintilla_message(Action action);

}
