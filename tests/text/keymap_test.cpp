/*
 * Checks the key tables behind the editor's schemes and the step that turns a Qt key event into a
 * stroke, without an editor or a window. `Keymap::create` gives the table of one scheme and
 * platform, `match` takes the strokes pending so far plus the next one, and `shortcut_label` goes
 * from an action back to words. The platform is passed as a flag, so both sets of tables are
 * checked wherever the tests run. A small trie here checks the tables for clashes on its own,
 * apart from the validation in the code under test.
 */
#include "text/keymap_building_blocks.h"
#include "text/text_keybindings.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <Scintilla.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

namespace {

using namespace qvx::text_keybindings;

constexpr std::uint32_t shift = Qt::ShiftModifier;
constexpr std::uint32_t ctrl = Qt::ControlModifier;
constexpr std::uint32_t alt = Qt::AltModifier;
constexpr std::uint32_t meta = Qt::MetaModifier;

// A stroke for a key. Only the last field tells it from a character: Qt::Key_A and 'A' are both
// 65, so without the flag the A key and a typed capital A would be the same stroke.
stroke_t key(std::uint32_t code, std::uint32_t modifiers = 0)
{
    return {code, modifiers, false};
}

// A character typed as text. It carries no modifiers, since Shift already shows in the character
// itself.
stroke_t text(char32_t character)
{
    return {std::uint32_t(character), 0, true};
}

// The check is EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failure the empty keymap lets the test go on without reading an empty optional.
Keymap keymap(Scheme scheme, bool mac)
{
    std::optional<Keymap> created = Keymap::create(scheme, mac);
    EXPECT_TRUE(created.has_value());
    return created.value_or(Keymap());
}

// A trie of the sequences of one context: a sequence clashes when it runs through or ends on a node that
// already ends a sequence, or ends on a node that longer sequences pass through.
struct Trie_node {
    bool ends = false;
    // The map's key is the whole stroke, so Ctrl+K and K lead to different children, as do a key
    // and a character with the same code.
    std::map<std::tuple<std::uint32_t, std::uint32_t, bool>, std::unique_ptr<Trie_node>> next;
};

// Adds the strokes as a path from the root and returns false on a clash. With g, g stored, a lone
// g ends on a node that has children; with g stored, g, g is stopped at its second stroke. A clash
// is thus found whatever the order of the table.
bool insert_prefix_free(Trie_node& root, const binding_t& binding)
{
    Trie_node* node = &root;
    for (std::uint8_t i = 0; i < binding.count; ++i) {
        if (node->ends)
            return false;
        const stroke_t& stroke = binding.strokes[i];
        std::unique_ptr<Trie_node>& child = node->next[{stroke.key, stroke.modifiers, stroke.text}];
        if (!child)
            child = std::make_unique<Trie_node>();
        node = child.get();
    }
    // The first half finds an equal sequence, the second a longer one that starts with this
    // sequence.
    if (node->ends || !node->next.empty())
        return false;
    node->ends = true;
    return true;
}

// The expected number of bindings in one table. The contexts add up to the total, as in 46 + 73 +
// 63 = 182 for vim on macOS, so a binding added to a table changes two numbers in its row.
struct Count_case {
    Scheme scheme;
    bool mac;
    std::size_t total;
    std::size_t editing;
    std::size_t vim_normal;
    std::size_t vim_visual;
};

TEST(Keymap, every_table_has_its_size_and_no_sequence_prefixes_another)
{
    const Count_case cases[] = {
        {Scheme::visual_studio, true, 74, 74, 0, 0}, {Scheme::visual_studio, false, 72, 72, 0, 0},
        {Scheme::vscode, true, 72, 72, 0, 0},        {Scheme::vscode, false, 68, 68, 0, 0},
        {Scheme::qt_creator, true, 63, 63, 0, 0},    {Scheme::qt_creator, false, 60, 60, 0, 0},
        {Scheme::jetbrains, true, 63, 63, 0, 0},     {Scheme::jetbrains, false, 59, 59, 0, 0},
        {Scheme::sublime_text, true, 76, 76, 0, 0},  {Scheme::sublime_text, false, 72, 72, 0, 0},
        {Scheme::vim, true, 182, 46, 73, 63},        {Scheme::vim, false, 174, 38, 73, 63},
        {Scheme::emacs, true, 76, 76, 0, 0},         {Scheme::emacs, false, 80, 80, 0, 0},
    };
    for (const Count_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << (c.mac ? " macOS" : " other"));
        const std::optional<Keymap> created = Keymap::create(c.scheme, c.mac);
        ASSERT_TRUE(created.has_value());
        EXPECT_EQ(created->mac(), c.mac);
        EXPECT_EQ(created->bindings().size(), c.total);
        std::map<Context, std::size_t> per_context;
        // Each context has its own trie, since one sequence may mean different things in two
        // contexts, as i does in vim's normal and visual modes.
        std::map<Context, Trie_node> tries;
        for (const binding_t& binding : created->bindings()) {
            ++per_context[binding.context];
            // These two checks stop the test, because the count is used below to index the
            // strokes, which have only three places.
            ASSERT_GE(binding.count, 1);
            ASSERT_LE(binding.count, 3);
            EXPECT_NE(binding.action, Action::none);
            for (std::uint8_t i = binding.count; i < 3; ++i)
                EXPECT_EQ(binding.strokes[i], stroke_t{});
            EXPECT_TRUE(insert_prefix_free(tries[binding.context], binding))
                << "action " << int(binding.action) << " clashes, first key " << binding.strokes[0].key;
        }
        // operator[] gives 0 for a context without bindings, which is what the rows outside vim
        // expect.
        EXPECT_EQ(per_context[Context::editing], c.editing);
        EXPECT_EQ(per_context[Context::vim_normal], c.vim_normal);
        EXPECT_EQ(per_context[Context::vim_visual], c.vim_visual);
    }
}

TEST(Keymap, validation_refuses_clashing_or_malformed_bindings)
{
    // Copies at most three strokes but takes the count from the whole list and checks nothing, so
    // that malformed bindings can be built too.
    const auto binding = [](Context context, std::vector<stroke_t> strokes, Action action) {
        binding_t made;
        made.context = context;
        made.count = std::uint8_t(strokes.size());
        for (std::size_t i = 0; i < strokes.size() && i < 3; ++i)
            made.strokes[i] = strokes[i];
        made.action = action;
        return made;
    };
    const binding_t chord =
        binding(Context::editing, {key(Qt::Key_K, ctrl), key(Qt::Key_C, ctrl)}, Action::copy);
    struct Case {
        const char* name;
        std::vector<binding_t> bindings;
        bool valid;
    };
    // A shared first stroke is fine while neither sequence is the start of the other: Ctrl+K,
    // Ctrl+C and Ctrl+K, c part at the second stroke. Prefixes are refused in either order, but
    // only within one context.
    const Case cases[] = {
        {"distinct",
         {chord, binding(Context::editing, {key(Qt::Key_K, ctrl), text('c')}, Action::cut)},
         true},
        {"same sequence in another context",
         {chord, binding(Context::vim_normal, {key(Qt::Key_K, ctrl)}, Action::cut)},
         true},
        {"equal sequences", {chord, chord}, false},
        {"shorter after longer",
         {chord, binding(Context::editing, {key(Qt::Key_K, ctrl)}, Action::cut)},
         false},
        {"longer after shorter",
         {binding(Context::editing, {key(Qt::Key_K, ctrl)}, Action::cut),
          binding(Context::editing, {key(Qt::Key_K, ctrl), text('x'), text('y')}, Action::paste)},
         false},
        {"no strokes", {binding(Context::editing, {}, Action::cut)}, false},
        {"no action", {binding(Context::editing, {text('x')}, Action::none)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::bindings_valid(c.bindings), c.valid) << c.name;
    // Only the count is wrong here: it claims one stroke more than a binding has room for.
    binding_t four = chord;
    four.count = 4;
    EXPECT_FALSE(detail::bindings_valid({four}));
}

TEST(Keymap, default_scheme_is_empty_and_values_outside_the_schemes_are_refused)
{
    // The default scheme is valid but binds nothing, so it gives an empty keymap and not an empty
    // optional.
    const std::optional<Keymap> empty = Keymap::create(Scheme::default_scheme, true);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->bindings().empty());
    EXPECT_EQ(empty->match({}, key(Qt::Key_Escape), Context::editing).kind, match_t::none);
    EXPECT_EQ(empty->shortcut_label(Action::copy, Context::editing), QString());
    // A value outside the schemes gives no keymap at all, so a caller can tell it from the default
    // scheme.
    EXPECT_FALSE(Keymap::create(Scheme(8), false).has_value());
}

TEST(Keymap, labels_name_the_first_fitting_binding_in_the_flavours_words)
{
    struct Label_case {
        Scheme scheme;
        bool mac;
        Action action;
        Context context;
        const char* label;
    };
    // A comma joins the strokes of a sequence, a plus the parts of one stroke. An action with
    // several bindings is named by the first that fits: emacs outside macOS also has Alt+Shift+%
    // for find_replace, yet the label is "Esc, %". The label is empty where the scheme does not
    // bind the action in that context, as with redo in vim's visual mode.
    const Label_case cases[] = {
        {Scheme::vscode, true, Action::copy, Context::editing, "Cmd+C"},
        {Scheme::vscode, false, Action::copy, Context::editing, "Ctrl+C"},
        {Scheme::visual_studio, true, Action::cut, Context::editing, "Cmd+X"},
        {Scheme::visual_studio, true, Action::toggle_bookmark, Context::editing, "Cmd+K, Cmd+K"},
        {Scheme::visual_studio, false, Action::undo, Context::editing, "Ctrl+Z"},
        {Scheme::visual_studio, false, Action::move_lines_up, Context::editing, "Alt+Up"},
        {Scheme::visual_studio, true, Action::move_lines_up, Context::editing, "Option+Up"},
        {Scheme::visual_studio, true, Action::move_document_start, Context::editing, "Cmd+Up"},
        {Scheme::sublime_text, true, Action::move_lines_up, Context::editing, "Ctrl+Cmd+Up"},
        {Scheme::sublime_text, false, Action::move_lines_up, Context::editing, "Ctrl+Shift+Up"},
        {Scheme::vscode, true, Action::find_replace, Context::editing, "Cmd+Option+F"},
        {Scheme::emacs, true, Action::move_word_left, Context::editing, "Option+Left"},
        {Scheme::emacs, false, Action::find_replace, Context::editing, "Esc, %"},
        {Scheme::emacs, false, Action::save, Context::editing, "Ctrl+X, Ctrl+S"},
        {Scheme::vim, false, Action::vim_first_line, Context::vim_normal, "g, g"},
        {Scheme::vim, false, Action::redo, Context::vim_normal, "Ctrl+R"},
        {Scheme::vim, false, Action::redo, Context::vim_visual, ""},
        {Scheme::vim, false, Action::toggle_bookmark, Context::editing, "Ctrl+M"},
        {Scheme::jetbrains, false, Action::copy_line, Context::editing, ""},
        {Scheme::qt_creator, false, Action::copy_line, Context::editing, "Ctrl+Ins"},
    };
    for (const Label_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << " action " << int(c.action));
        EXPECT_EQ(keymap(c.scheme, c.mac).shortcut_label(c.action, c.context), QString::fromUtf8(c.label));
    }
}

TEST(Keymap, stroke_labels_use_the_flavours_modifier_names)
{
    // All four modifiers at once fix their order in a label, which is Ctrl, Meta, Alt, Shift and
    // not the order used here.
    const std::uint32_t all = meta | ctrl | alt | shift;
    EXPECT_EQ(detail::stroke_label(key(Qt::Key_K, meta), false), "Meta+K");
    EXPECT_EQ(detail::stroke_label(key(Qt::Key_K, meta), true), "Cmd+K");
    EXPECT_EQ(detail::stroke_label(key(Qt::Key_Backspace, alt), false), "Alt+Backspace");
    EXPECT_EQ(detail::stroke_label(key(Qt::Key_Backspace, alt), true), "Option+Backspace");
    EXPECT_EQ(detail::stroke_label(key(Qt::Key_PageUp, all), false), "Ctrl+Meta+Alt+Shift+PgUp");
    EXPECT_EQ(detail::stroke_label(key(Qt::Key_Slash, ctrl), false), "Ctrl+/");
    EXPECT_EQ(detail::stroke_label(text(U'é'), true), QString::fromUtf8("é"));
}

TEST(Keymap, lookup_walks_prefixes_to_full_matches)
{
    // `pending` holds the strokes already taken and `next` the one just pressed. The action and
    // argument are compared only for a full match.
    struct Lookup_case {
        Scheme scheme;
        bool mac;
        Context context;
        std::vector<stroke_t> pending;
        stroke_t next;
        match_t::Kind kind;
        Action action;
        std::int32_t argument;
    };
    // A prefix asks for more strokes, a full match ends the sequence, and none means the strokes
    // lead nowhere: in emacs Ctrl+X is a prefix, Ctrl+X, h selects all and Ctrl+X, q finds
    // nothing. Context and platform matter too: i is vim_insert in normal mode but
    // vim_inner_object in visual mode, and Alt+B moves a word left in emacs only outside macOS.
    // Among these cases only the vim digit has an argument other than 0, the 7 itself.
    const Lookup_case cases[] = {
        {Scheme::emacs, false, Context::editing, {}, key(Qt::Key_Escape), match_t::prefix, Action::none, 0},
        {Scheme::emacs,
         false,
         Context::editing,
         {key(Qt::Key_Escape)},
         text('b'),
         match_t::full,
         Action::move_word_left,
         0},
        {Scheme::emacs,
         true,
         Context::editing,
         {key(Qt::Key_Escape)},
         key(Qt::Key_Escape),
         match_t::full,
         Action::cancel,
         0},
        {Scheme::emacs, false, Context::editing, {}, key(Qt::Key_X, ctrl), match_t::prefix, Action::none, 0},
        {Scheme::emacs,
         false,
         Context::editing,
         {key(Qt::Key_X, ctrl)},
         text('h'),
         match_t::full,
         Action::select_all,
         0},
        {Scheme::emacs,
         false,
         Context::editing,
         {key(Qt::Key_X, ctrl)},
         key(Qt::Key_S, ctrl),
         match_t::full,
         Action::save,
         0},
        {Scheme::emacs,
         false,
         Context::editing,
         {key(Qt::Key_X, ctrl)},
         text('q'),
         match_t::none,
         Action::none,
         0},
        {Scheme::emacs, true, Context::editing, {}, key(Qt::Key_B, alt), match_t::none, Action::none, 0},
        {Scheme::emacs,
         false,
         Context::editing,
         {},
         key(Qt::Key_B, alt),
         match_t::full,
         Action::move_word_left,
         0},
        {Scheme::emacs,
         false,
         Context::editing,
         {},
         key(Qt::Key_Percent, alt | shift),
         match_t::full,
         Action::find_replace,
         0},
        {Scheme::emacs, true, Context::editing, {}, key(Qt::Key_M, ctrl), match_t::full, Action::new_line, 0},
        {Scheme::emacs,
         true,
         Context::editing,
         {},
         key(Qt::Key_Period, ctrl),
         match_t::full,
         Action::next_bookmark,
         0},
        {Scheme::emacs,
         true,
         Context::editing,
         {},
         key(Qt::Key_Comma, ctrl),
         match_t::full,
         Action::previous_bookmark,
         0},
        {Scheme::visual_studio,
         true,
         Context::editing,
         {},
         key(Qt::Key_K, meta),
         match_t::prefix,
         Action::none,
         0},
        {Scheme::visual_studio,
         true,
         Context::editing,
         {key(Qt::Key_K, meta)},
         key(Qt::Key_Slash, meta),
         match_t::full,
         Action::toggle_line_comment,
         0},
        {Scheme::visual_studio,
         true,
         Context::editing,
         {key(Qt::Key_K, meta)},
         key(Qt::Key_A, meta),
         match_t::none,
         Action::none,
         0},
        {Scheme::visual_studio,
         true,
         Context::editing,
         {},
         key(Qt::Key_M, ctrl),
         match_t::full,
         Action::toggle_bookmark,
         0},
        {Scheme::visual_studio,
         true,
         Context::editing,
         {},
         key(Qt::Key_M, meta),
         match_t::none,
         Action::none,
         0},
        {Scheme::jetbrains,
         true,
         Context::editing,
         {},
         key(Qt::Key_F3),
         match_t::full,
         Action::toggle_bookmark,
         0},
        {Scheme::jetbrains,
         true,
         Context::editing,
         {},
         key(Qt::Key_G, meta),
         match_t::full,
         Action::find_next,
         0},
        {Scheme::jetbrains,
         false,
         Context::editing,
         {},
         key(Qt::Key_Question, ctrl | shift),
         match_t::full,
         Action::toggle_block_comment,
         0},
        {Scheme::jetbrains,
         true,
         Context::editing,
         {},
         key(Qt::Key_Question, ctrl | shift),
         match_t::none,
         Action::none,
         0},
        {Scheme::qt_creator,
         true,
         Context::editing,
         {},
         key(Qt::Key_Up, meta | shift),
         match_t::full,
         Action::move_lines_up,
         0},
        {Scheme::vscode,
         false,
         Context::editing,
         {},
         key(Qt::Key_Right, ctrl),
         match_t::full,
         Action::move_word_end_right,
         0},
        {Scheme::visual_studio,
         false,
         Context::editing,
         {},
         key(Qt::Key_Right, ctrl),
         match_t::full,
         Action::move_word_right,
         0},
        {Scheme::vim, false, Context::vim_normal, {}, text('g'), match_t::prefix, Action::none, 0},
        {Scheme::vim,
         false,
         Context::vim_visual,
         {text('g')},
         text('J'),
         match_t::full,
         Action::vim_join_lines_raw,
         0},
        {Scheme::vim, false, Context::vim_normal, {text('g')}, text('x'), match_t::none, Action::none, 0},
        {Scheme::vim, false, Context::vim_normal, {}, text('i'), match_t::full, Action::vim_insert, 0},
        {Scheme::vim, false, Context::vim_visual, {}, text('i'), match_t::full, Action::vim_inner_object, 0},
        {Scheme::vim,
         false,
         Context::vim_visual,
         {},
         text('o'),
         match_t::full,
         Action::vim_visual_swap_ends,
         0},
        {Scheme::vim, false, Context::vim_visual, {}, text('u'), match_t::none, Action::none, 0},
        {Scheme::vim, false, Context::vim_normal, {}, text('7'), match_t::full, Action::vim_count_digit, 7},
        {Scheme::vim, true, Context::vim_visual, {}, key(Qt::Key_S, meta), match_t::full, Action::save, 0},
        {Scheme::vim, false, Context::editing, {}, key(Qt::Key_Escape), match_t::full, Action::vim_escape, 0},
        {Scheme::vim, false, Context::editing, {}, text('h'), match_t::none, Action::none, 0},
    };
    for (const Lookup_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scheme " << int(c.scheme) << (c.mac ? " macOS" : " other")
                                        << " next key " << c.next.key);
        const match_t result = keymap(c.scheme, c.mac).match(c.pending, c.next, c.context);
        EXPECT_EQ(result.kind, c.kind);
        if (c.kind == match_t::full) {
            EXPECT_EQ(result.action, c.action);
            EXPECT_EQ(result.argument, c.argument);
        }
    }
}

TEST(Keymap, scheme_ids_round_trip_exactly)
{
    // The ids come from the table itself, so a scheme added there is checked without a change
    // here.
    for (const auto& [scheme, id] : detail::k_scheme_ids)
        EXPECT_EQ(scheme_from_id(QString::fromLatin1(id)), scheme) << id;
    // Near misses such as a capital, a trailing blank or an underscore show that ids are compared
    // as they stand, neither trimmed nor folded.
    for (const char* id : {"Vim", "", "vim ", "visual_studio", "none"})
        EXPECT_FALSE(scheme_from_id(QString::fromLatin1(id)).has_value()) << id;
}

TEST(Keymap, scintilla_messages_only_for_what_the_editor_does_itself)
{
    // Zero means that there is no engine message for the action, so a caller has to test for it
    // before sending.
    EXPECT_EQ(scintilla_message(Action::none), 0u);
    EXPECT_EQ(scintilla_message(Action::cancel), 0u);
    EXPECT_EQ(scintilla_message(Action::select_line), 0u);
    EXPECT_EQ(scintilla_message(Action::copy_selection_or_line), 0u);
    EXPECT_EQ(scintilla_message(Action::set_mark), 0u);
    EXPECT_EQ(scintilla_message(Action::vim_count_digit), 0u);
    EXPECT_EQ(scintilla_message(Action::move_left), unsigned(SCI_CHARLEFT));
    EXPECT_EQ(scintilla_message(Action::select_page_down), unsigned(SCI_PAGEDOWNEXTEND));
    // SCI_CLEAR deletes the selection or, without one, the character after the caret; it does not
    // empty the document.
    EXPECT_EQ(scintilla_message(Action::delete_forward), unsigned(SCI_CLEAR));
    EXPECT_EQ(scintilla_message(Action::paste), unsigned(SCI_PASTE));
    EXPECT_EQ(scintilla_message(Action::new_line), unsigned(SCI_NEWLINE));
    EXPECT_EQ(scintilla_message(Action::duplicate_selection), unsigned(SCI_SELECTIONDUPLICATE));
    EXPECT_EQ(scintilla_message(Action::move_lines_down), unsigned(SCI_MOVESELECTEDLINESDOWN));
    EXPECT_EQ(scintilla_message(Action::upper_case), unsigned(SCI_UPPERCASE));
}

// A key press event for the tests below; `typed` is the text the key produces, empty for keys such
// as the arrows.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers, const QString& typed = QString())
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, typed);
}

TEST(Stroke_from_event, printable_text_without_modifiers_other_than_shift_is_a_text_stroke)
{
    // Shift is dropped because the capital already shows it; with Shift kept, the stroke would not
    // equal a binding for the character A.
    EXPECT_EQ(stroke_from_event(press(Qt::Key_A, Qt::ShiftModifier, "A")), text('A'));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_A, Qt::NoModifier, "a")), text('a'));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("é"))), text(U'é'));
    // Control or Alt makes it a key stroke whatever text comes along: Ctrl+A brings a control
    // character, and Alt+E an é.
    EXPECT_EQ(stroke_from_event(press(Qt::Key_A, Qt::ControlModifier, "\x01")), key(Qt::Key_A, ctrl));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_E, Qt::AltModifier, QString::fromUtf8("é"))),
              key(Qt::Key_E, alt));
    // A tab is not printable and "ab" is more than one character, so both fall back to the key.
    EXPECT_EQ(stroke_from_event(press(Qt::Key_Tab, Qt::NoModifier, "\t")), key(Qt::Key_Tab));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_A, Qt::NoModifier, "ab")), key(Qt::Key_A));
}

TEST(Stroke_from_event, enter_backtab_and_keypad_fold_into_the_plain_keys)
{
    // The keypad's Enter becomes Return and loses the keypad bit, so one binding serves both keys.
    EXPECT_EQ(stroke_from_event(press(Qt::Key_Enter, Qt::KeypadModifier, "\r")), key(Qt::Key_Return));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_Return, Qt::NoModifier, "\r")), key(Qt::Key_Return));
    // Qt reports Shift+Tab as Key_Backtab. It becomes Tab with Shift, which is added even if the
    // event lacks it, so a table needs only one spelling.
    EXPECT_EQ(stroke_from_event(press(Qt::Key_Backtab, Qt::ShiftModifier)), key(Qt::Key_Tab, shift));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_Backtab, Qt::NoModifier)), key(Qt::Key_Tab, shift));
    // The keypad bit does not count as a modifier: a 5 is still a character, and Ctrl with the
    // keypad's left arrow is plain Ctrl+Left.
    EXPECT_EQ(stroke_from_event(press(Qt::Key_5, Qt::KeypadModifier, "5")), text('5'));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_Left, Qt::KeypadModifier | Qt::ControlModifier)),
              key(Qt::Key_Left, ctrl));
}

TEST(Stroke_from_event, control_and_meta_swap_only_where_qt_swaps_them)
{
    const QKeyEvent control_a = press(Qt::Key_A, Qt::ControlModifier, "\x01");
    const QKeyEvent meta_a = press(Qt::Key_A, Qt::MetaModifier | Qt::ShiftModifier);
    // The second argument says whether Qt has swapped the two modifiers; if so, the stroke swaps
    // them back. Passing it by hand lets the swapped case run on a platform that does not swap.
    EXPECT_EQ(detail::stroke_from_event(control_a, true), key(Qt::Key_A, meta));
    EXPECT_EQ(detail::stroke_from_event(meta_a, true), key(Qt::Key_A, ctrl | shift));
    // Qt adds the bit of a modifier key to its own press.
    EXPECT_EQ(detail::stroke_from_event(press(Qt::Key_Control, Qt::NoModifier), true),
              key(Qt::Key_Meta, meta));
    // For a modifier's own press both the key and its bit are swapped, while Shift stays: Meta
    // with Shift becomes Control with ctrl and shift.
    EXPECT_EQ(detail::stroke_from_event(press(Qt::Key_Meta, Qt::ShiftModifier), true),
              key(Qt::Key_Control, ctrl | shift));
    EXPECT_EQ(detail::stroke_from_event(control_a, false), key(Qt::Key_A, ctrl));
    EXPECT_EQ(detail::stroke_from_event(press(Qt::Key_Control, Qt::NoModifier), false),
              key(Qt::Key_Control, ctrl));

    // The one-argument form used from here on takes no swap flag. The expectations hold only where
    // Qt does not swap, so elsewhere the test stops.
    ASSERT_FALSE(detail::k_qt_swaps_control_and_meta);
    EXPECT_EQ(stroke_from_event(control_a), key(Qt::Key_A, ctrl));
    // Where Qt swaps nothing, the attribute must make no difference. It holds for the whole
    // application, so it is set back at the end; the checks between are EXPECT, so a failing run
    // gets there too.
    QCoreApplication::setAttribute(Qt::AA_MacDontSwapCtrlAndMeta, true);
    EXPECT_EQ(stroke_from_event(control_a), key(Qt::Key_A, ctrl));
    EXPECT_EQ(stroke_from_event(meta_a), key(Qt::Key_A, meta | shift));
    EXPECT_EQ(stroke_from_event(press(Qt::Key_Meta, Qt::NoModifier)), key(Qt::Key_Meta, meta));
    QCoreApplication::setAttribute(Qt::AA_MacDontSwapCtrlAndMeta, false);
}

}
