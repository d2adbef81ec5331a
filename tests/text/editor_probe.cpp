/*
 * Command-line tool that runs parts of the text editor and prints what they produce, so that
 * another process can compare the output. main picks one of four modes from the first argument;
 * the syntax, styles and keymap modes query their objects directly, while open builds a settings
 * owner, a document manager, a window and an editor item, and then sends real key events. In that
 * mode the document must be open before the item gets its session, and the window must be active
 * before keys are typed. Results go to stdout and complaints to stderr, with exit code 1 for a
 * failed operation and 2 for bad arguments.
 */
#include "filesystem_observation/service.h"
#include "framework/qvx_manager_base.h"
#include "quillpane/quillpane_item.h"
#include "text/document_syntax.h"
#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"
#include "text/qvx_text_editor_input.h"
#include "text/text_keybindings.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QMimeData>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <utility>
#include <vector>

// Shows what the syntax set-up makes of file names and files:
//   editor_probe syntax NAME...           per name: lexer and the three comment tokens, tab-separated
//   editor_probe styles FILE [--dark]     per document line: its style runs as STYLExBYTES, line end included
//   editor_probe keymap SCHEME [--mac] [--label ACTION]...
//                                         the keymap's binding count, then each action's editing label
//                                         (exit 1 when the keymap cannot be built)
//   editor_probe open FILE [--scheme ID] [--clipboard FILE] [--keys K...] [--save]
//                                         opens FILE through the document manager into an editor item,
//                                         puts the clipboard FILE's text on the clipboard, chooses the key
//                                         scheme through the stored setting, types the keys (one character
//                                         as itself, else a portable key sequence such as End or Ctrl+/),
//                                         prints the state as one JSON line with the layer's context and
//                                         whether the clipboard holds whole lines, and one more after a save
//                                         (exit 1 when FILE does not open); with a scheme the line also
//                                         holds the stored setting
namespace {

using qvx::text_keybindings::Action;

// Serves both as the key looked up in the settings file and as the field name in the printed JSON
// line.
const char* const scheme_setting = "text_document/editor_keybindings";

int usage()
{
    std::fputs("usage: editor_probe syntax NAME...\n       editor_probe styles FILE [--dark]\n"
               "       editor_probe keymap SCHEME [--mac] [--label ACTION]...\n"
               "       editor_probe open FILE [--scheme ID] [--clipboard FILE] [--keys K...] [--save]\n",
               stderr);
    return 2;
}

// Asks Scintilla twice: with a null buffer it returns the length without the terminator, hence the
// extra byte, and the second call fills the buffer. Going through constData() cuts the result at
// the first NUL, so the terminator does not end up in the returned array.
QByteArray lexer_language(const Quillpane_item& item)
{
    QByteArray name(item.send(SCI_GETLEXERLANGUAGE, 0, 0) + 1, '\0');
    item.send(SCI_GETLEXERLANGUAGE, 0, reinterpret_cast<sptr_t>(name.data()));
    return QByteArray(name.constData());
}

int print_syntax(const QStringList& names)
{
    for (const QString& name : names) {
        // A fresh item per name keeps the lexer chosen for one name from showing up in the next
        // line of output.
        Quillpane_item item;
        qvx::text::configure_document_syntax(item, name, false);
        const qvx::text::Comment_syntax comments = qvx::text::document_comment_syntax(item, name);
        std::printf("%s\t%s\t%s\t%s\n", lexer_language(item).constData(), comments.line_comment,
                    comments.block_open, comments.block_close);
    }
    return 0;
}

// Describes the half-open byte range from begin to end as runs of equal style. Styles 1, 1, 5 give
// "1x2 5x1". The loop also visits end itself, because the last run is closed there and not by a
// change of style.
QByteArray style_runs(const Quillpane_item& item, sptr_t begin, sptr_t end)
{
    QByteArray runs;
    sptr_t run_start = begin;
    for (sptr_t position = begin; position <= end; ++position) {
        // The test for end comes first, so the comparison does not read a style at end, which for
        // the last line is the document's length.
        const bool run_ends = position == end || item.send(SCI_GETSTYLEAT, uptr_t(position)) !=
                                                     item.send(SCI_GETSTYLEAT, uptr_t(run_start));
        if (!run_ends)
            continue;
        // An empty range reaches this point with position equal to run_start. Skipping it makes an
        // empty line yield an empty string and not a run of length zero.
        if (position > run_start) {
            if (!runs.isEmpty())
                runs += ' ';
            runs += QByteArray::number(qlonglong(item.send(SCI_GETSTYLEAT, uptr_t(run_start)))) + 'x' +
                    QByteArray::number(qlonglong(position - run_start));
        }
        run_start = position;
    }
    return runs;
}

// Prints one output line per document line, including empty ones, so output line numbers match the
// document's.
int print_styles(const QString& path, bool dark)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "editor_probe: cannot read %s\n", qPrintable(path));
        return 1;
    }
    Quillpane_item item;
    // Runs are counted in the item's text, not in the raw file. Bytes that are not valid UTF-8 are
    // replaced while decoding, so for such a file the counts can differ from its size.
    item.set_text(QString::fromUtf8(file.readAll()));
    qvx::text::configure_document_syntax(item, path, dark);
    const sptr_t lines = item.send(SCI_GETLINECOUNT);
    for (sptr_t line = 0; line < lines; ++line) {
        const sptr_t begin = item.send(SCI_POSITIONFROMLINE, uptr_t(line));
        // A line reaches up to the start of the next one, which includes its line end. The last
        // line has no successor and stops at the document length: "ab\n" gives the ranges 0 to 3
        // and 3 to 3, so a blank output line follows the first.
        const sptr_t end =
            line + 1 < lines ? item.send(SCI_POSITIONFROMLINE, uptr_t(line + 1)) : item.send(SCI_GETLENGTH);
        std::printf("%s\n", style_runs(item, begin, end).constData());
    }
    return 0;
}

// Names accepted after --label. The list is kept by hand: an action without an entry here is
// refused as an argument, so a new action needs a row before it can be queried.
constexpr std::pair<Action, const char*> k_action_names[] = {
    {Action::cancel, "cancel"},
    {Action::move_left, "move_left"},
    {Action::move_right, "move_right"},
    {Action::move_up, "move_up"},
    {Action::move_down, "move_down"},
    {Action::move_word_left, "move_word_left"},
    {Action::move_word_right, "move_word_right"},
    {Action::move_word_end_right, "move_word_end_right"},
    {Action::move_line_start, "move_line_start"},
    {Action::move_home, "move_home"},
    {Action::move_line_end, "move_line_end"},
    {Action::move_document_start, "move_document_start"},
    {Action::move_document_end, "move_document_end"},
    {Action::move_page_up, "move_page_up"},
    {Action::move_page_down, "move_page_down"},
    {Action::select_left, "select_left"},
    {Action::select_right, "select_right"},
    {Action::select_up, "select_up"},
    {Action::select_down, "select_down"},
    {Action::select_word_left, "select_word_left"},
    {Action::select_word_right, "select_word_right"},
    {Action::select_word_end_right, "select_word_end_right"},
    {Action::select_line_start, "select_line_start"},
    {Action::select_home, "select_home"},
    {Action::select_line_end, "select_line_end"},
    {Action::select_document_start, "select_document_start"},
    {Action::select_document_end, "select_document_end"},
    {Action::select_page_up, "select_page_up"},
    {Action::select_page_down, "select_page_down"},
    {Action::select_all, "select_all"},
    {Action::select_line, "select_line"},
    {Action::delete_back, "delete_back"},
    {Action::delete_forward, "delete_forward"},
    {Action::delete_word_left, "delete_word_left"},
    {Action::delete_word_right, "delete_word_right"},
    {Action::delete_line, "delete_line"},
    {Action::delete_line_left, "delete_line_left"},
    {Action::delete_line_right, "delete_line_right"},
    {Action::cut, "cut"},
    {Action::copy, "copy"},
    {Action::cut_selection_or_line, "cut_selection_or_line"},
    {Action::copy_selection_or_line, "copy_selection_or_line"},
    {Action::paste, "paste"},
    {Action::cut_line, "cut_line"},
    {Action::copy_line, "copy_line"},
    {Action::kill_line, "kill_line"},
    {Action::kill_word_left, "kill_word_left"},
    {Action::kill_word_right, "kill_word_right"},
    {Action::undo, "undo"},
    {Action::redo, "redo"},
    {Action::tab, "tab"},
    {Action::back_tab, "back_tab"},
    {Action::new_line, "new_line"},
    {Action::find, "find"},
    {Action::find_replace, "find_replace"},
    {Action::find_next, "find_next"},
    {Action::find_previous, "find_previous"},
    {Action::save, "save"},
    {Action::save_as, "save_as"},
    {Action::reload, "reload"},
    {Action::close, "close"},
    {Action::toggle_bookmark, "toggle_bookmark"},
    {Action::next_bookmark, "next_bookmark"},
    {Action::previous_bookmark, "previous_bookmark"},
    {Action::comment_lines, "comment_lines"},
    {Action::uncomment_lines, "uncomment_lines"},
    {Action::toggle_line_comment, "toggle_line_comment"},
    {Action::toggle_block_comment, "toggle_block_comment"},
    {Action::duplicate_selection, "duplicate_selection"},
    {Action::duplicate_lines_up, "duplicate_lines_up"},
    {Action::duplicate_lines_down, "duplicate_lines_down"},
    {Action::move_lines_up, "move_lines_up"},
    {Action::move_lines_down, "move_lines_down"},
    {Action::insert_line_above, "insert_line_above"},
    {Action::insert_line_below, "insert_line_below"},
    {Action::lower_case, "lower_case"},
    {Action::upper_case, "upper_case"},
    {Action::set_mark, "set_mark"},
    {Action::vim_escape, "vim_escape"},
    {Action::vim_command_line, "vim_command_line"},
    {Action::vim_save_and_close, "vim_save_and_close"},
    {Action::vim_discard_and_close, "vim_discard_and_close"},
    {Action::vim_insert, "vim_insert"},
    {Action::vim_append, "vim_append"},
    {Action::vim_insert_at_line_start, "vim_insert_at_line_start"},
    {Action::vim_append_at_line_end, "vim_append_at_line_end"},
    {Action::vim_open_line_below, "vim_open_line_below"},
    {Action::vim_open_line_above, "vim_open_line_above"},
    {Action::vim_visual, "vim_visual"},
    {Action::vim_visual_line, "vim_visual_line"},
    {Action::vim_visual_swap_ends, "vim_visual_swap_ends"},
    {Action::vim_left, "vim_left"},
    {Action::vim_right, "vim_right"},
    {Action::vim_up, "vim_up"},
    {Action::vim_down, "vim_down"},
    {Action::vim_word_forward, "vim_word_forward"},
    {Action::vim_word_backward, "vim_word_backward"},
    {Action::vim_word_end, "vim_word_end"},
    {Action::vim_big_word_forward, "vim_big_word_forward"},
    {Action::vim_big_word_backward, "vim_big_word_backward"},
    {Action::vim_big_word_end, "vim_big_word_end"},
    {Action::vim_find_char, "vim_find_char"},
    {Action::vim_find_char_backward, "vim_find_char_backward"},
    {Action::vim_till_char, "vim_till_char"},
    {Action::vim_till_char_backward, "vim_till_char_backward"},
    {Action::vim_repeat_find, "vim_repeat_find"},
    {Action::vim_repeat_find_reverse, "vim_repeat_find_reverse"},
    {Action::vim_match_pair, "vim_match_pair"},
    {Action::vim_line_start, "vim_line_start"},
    {Action::vim_first_non_blank, "vim_first_non_blank"},
    {Action::vim_line_end, "vim_line_end"},
    {Action::vim_first_line, "vim_first_line"},
    {Action::vim_last_line, "vim_last_line"},
    {Action::vim_delete, "vim_delete"},
    {Action::vim_change, "vim_change"},
    {Action::vim_yank, "vim_yank"},
    {Action::vim_indent, "vim_indent"},
    {Action::vim_outdent, "vim_outdent"},
    {Action::vim_delete_char, "vim_delete_char"},
    {Action::vim_delete_char_before, "vim_delete_char_before"},
    {Action::vim_delete_to_line_end, "vim_delete_to_line_end"},
    {Action::vim_change_to_line_end, "vim_change_to_line_end"},
    {Action::vim_substitute_char, "vim_substitute_char"},
    {Action::vim_substitute_line, "vim_substitute_line"},
    {Action::vim_replace_char, "vim_replace_char"},
    {Action::vim_join_lines, "vim_join_lines"},
    {Action::vim_join_lines_raw, "vim_join_lines_raw"},
    {Action::vim_inner_object, "vim_inner_object"},
    {Action::vim_around_object, "vim_around_object"},
    {Action::vim_paste_after, "vim_paste_after"},
    {Action::vim_paste_before, "vim_paste_before"},
    {Action::vim_count_digit, "vim_count_digit"},
};

// Compares the whole name with case and returns nothing for an unknown or empty one, which
// print_keymap answers with the usage text.
std::optional<Action> action_from_name(const QString& name)
{
    for (const auto& [action, action_name] : k_action_names) {
        if (name == QLatin1String(action_name))
            return action;
    }
    return std::nullopt;
}

// Reads all arguments before printing, so a bad one leaves stdout empty. It also means --mac
// applies to labels named before it on the command line.
int print_keymap(const QStringList& arguments)
{
    const std::optional<qvx::text_keybindings::Scheme> scheme =
        qvx::text_keybindings::scheme_from_id(arguments.value(0));
    if (!scheme)
        return usage();
    bool mac = false;
    std::vector<Action> labels;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--mac")) {
            mac = true;
            continue;
        }
        // One expression covers three outcomes. "--label copy" consumes two arguments and gives an
        // action; a trailing "--label" makes value() return an empty string, which matches no
        // name; and anything other than --label gives nullopt directly. The last two both end in
        // the usage text.
        const std::optional<Action> action =
            arguments[i] == QLatin1String("--label") ? action_from_name(arguments.value(++i)) : std::nullopt;
        if (!action)
            return usage();
        labels.push_back(*action);
    }
    const std::optional<qvx::text_keybindings::Keymap> keymap =
        qvx::text_keybindings::Keymap::create(*scheme, mac);
    if (!keymap) {
        std::fprintf(stderr, "editor_probe: the %s keymap was refused\n", qPrintable(arguments[0]));
        return 1;
    }
    // The count comes first, then one line per requested label in the order given. Labels are
    // looked up for the editing context, so an action with no label there still takes up a line,
    // left empty.
    std::printf("%zu\n", keymap->bindings().size());
    for (const Action action : labels)
        std::printf("%s\n",
                    qPrintable(keymap->shortcut_label(action, qvx::text_keybindings::Context::editing)));
    return 0;
}

// QJsonDocument takes an array or an object at the top level, not a bare value. The value is
// therefore wrapped in an array and the two brackets are cut off: [true] is six bytes, and the
// four from index 1 are true. Escaping of strings is left to Qt this way.
QByteArray json_value(const QJsonValue& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Contexts other than the two Vim ones are all printed as "editing", so a new context needs its
// own case to be told apart in the output.
const char* context_name(qvx::text_keybindings::Context context)
{
    switch (context) {
    case qvx::text_keybindings::Context::vim_normal:
        return "vim_normal";
    case qvx::text_keybindings::Context::vim_visual:
        return "vim_visual";
    default:
        return "editing";
    }
}

// Looks for the presence of the format that marks a whole-line copy and ignores its content. With
// no clipboard data the answer is false.
bool clipboard_holds_lines()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QStringLiteral("VisualStudioEditorOperationsLineCutCopyClipboardTag"));
}

// The scheme as the settings file holds it after the pending write.
QString stored_scheme(QVX_manager_base& settings)
{
    // Must come before the file is read, or the result could be the setting from before the
    // change.
    settings.flush_pending_save();
    QFile file(settings.persistence_path());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Invalid JSON, a missing key and a value that is not a string all end as an empty string
    // here, the same result as an unreadable file. The caller prints it as "" and does not report
    // an error.
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String(scheme_setting)).toString();
}

// Prints the item's current state as one line. A null settings pointer leaves the scheme field
// out; a non-null one also forces the pending settings write through stored_scheme.
void print_item_state(const QVX_text_document_item& item, QVX_manager_base* settings)
{
    // A vector keeps the fields in this order, whereas a QJsonObject would sort them by key. The
    // caret is a Scintilla position, which counts bytes, so after a two-byte character it is one
    // higher than the character count.
    std::vector<std::pair<const char*, QJsonValue>> fields = {
        {"text", item.text()},
        {"title", item.title()},
        {"modified", item.modified()},
        {"document_read_only", item.document_read_only()},
        {"caret", qint64(item.send(SCI_GETCURRENTPOS))},
        {"clipboard", QGuiApplication::clipboard()->text()},
        {"clipboard_line_tag", clipboard_holds_lines()},
        {"context", QString::fromLatin1(context_name(item.keyboard_layer().context()))},
    };
    if (settings)
        fields.emplace_back(scheme_setting, stored_scheme(*settings));
    QByteArray line = "{";
    for (const auto& [name, value] : fields) {
        // The line starts as a lone brace, so a size above 1 means a field has already been
        // written and a comma is due.
        if (line.size() > 1)
            line += ',';
        line += json_value(QString::fromLatin1(name)) + ':' + json_value(value);
    }
    std::printf("%s}\n", line.constData());
    // Stdout is usually buffered when it goes to a pipe; flushing hands over this state before a
    // following save begins.
    std::fflush(stdout);
}

// Sends one argument as key clicks. A single character is typed as itself and has to be in
// Latin-1, since toLatin1() gives 0 for others. Longer text is parsed as a portable sequence, and
// each chord in it is clicked in turn, so "Ctrl+K, Ctrl+C" given as one argument makes two clicks.
void type_key(QWindow& window, const QString& key)
{
    if (key.size() == 1) {
        QTest::keyClick(&window, key.at(0).toLatin1());
        return;
    }
    const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
    for (int i = 0; i < sequence.count(); ++i)
        QTest::keyClick(&window, sequence[i].key(), sequence[i].keyboardModifiers());
}

// Turns the asynchronous open into a blocking call: the request is made, then the event loop runs
// until the ready signal quits it. The handler quits on failure as well, so a document that cannot
// be opened ends the wait with no view id and its error text on stderr. A request that is not
// accepted returns before the loop starts.
std::optional<QString> open_view(QVX_text_document_manager& manager, const QString& path)
{
    std::optional<QString> view_id;
    QObject::connect(&manager, &QVX_text_document_manager::text_document_open_ready,
                     [&](const QString&, const QVariantMap& result) {
                         if (result.value(QStringLiteral("success")).toBool())
                             view_id = result.value(QStringLiteral("view_id")).toString();
                         else
                             std::fprintf(stderr, "editor_probe: %s\n",
                                          qPrintable(result.value(QStringLiteral("error")).toString()));
                         QCoreApplication::quit();
                     });
    if (!manager.request_text_document_open(path).value(QStringLiteral("accepted")).toBool())
        return std::nullopt;
    QCoreApplication::exec();
    return view_id;
}

// The application's settings owner, reduced to its store and its text documents.
class Probe_settings : public QVX_manager_base {
public:
    void prepare_for_exit() override {}

protected:
    void bootstrap_impl() override {}
};

// Runs in stages that each may end the call: parse the options, load the clipboard, open the
// document, apply the scheme, activate the window. The state is printed after all of them, so a
// run that stops early prints no JSON. The first argument is the path, which is why parsing starts
// at index 1.
int open_and_type(const QStringList& arguments)
{
    QStringList keys;
    bool save = false;
    std::optional<QString> scheme;
    std::optional<QString> clipboard_file;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--save")) {
            // The options that take a value test for a following argument. When it is missing, the
            // chain falls through to the usage text, so "--scheme" in last place is an error.
            save = true;
        } else if (arguments[i] == QLatin1String("--clipboard") && i + 1 < arguments.size()) {
            clipboard_file = arguments[++i];
        } else if (arguments[i] == QLatin1String("--scheme") && i + 1 < arguments.size()) {
            scheme = arguments[++i];
        } else if (arguments[i] == QLatin1String("--keys")) {
            // Takes arguments up to the next one that starts with two dashes. A single "-" is
            // therefore still a key, while an argument such as "--x" ends the list and is then
            // judged as an option. A second --keys adds to the first.
            while (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                keys.append(arguments[++i]);
        } else {
            return usage();
        }
    }
    if (clipboard_file) {
        QFile file(*clipboard_file);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "editor_probe: cannot read %s\n", qPrintable(*clipboard_file));
            return 1;
        }
        QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
    }
    // Holds both the settings store and the recovery drafts, so the run does not use the user's
    // own. It is declared before the settings object and so is removed after that object is
    // destroyed.
    QTemporaryDir recovery;
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    Probe_settings settings;
    settings.set_persistence_path(recovery.path());
    QVX_text_document_manager& manager = *settings.text_document_manager();
    manager.set_default_recovery_directory(recovery.path());
    manager.bind_document_observation(std::make_shared<qvx::filesystem_observation::Service>(limits), {});
    // The path is made absolute against the current directory before the manager sees it.
    const std::optional<QString> view_id = open_view(manager, QFileInfo(arguments[0]).absoluteFilePath());
    if (!view_id)
        return 1;

    QQuickWindow window;
    window.resize(800, 600);
    // The order of these locals matters: the item is a child of the window's content item and also
    // lives on the stack. Declared after the window, it is destroyed first and detaches itself;
    // the other way round, the window would delete it as a child. Both also go before the settings
    // that own the manager.
    QVX_text_document_item item(window.contentItem());
    item.setSize(window.size());
    item.set_view_id(*view_id);
    item.set_session(manager.session_for_view_id(*view_id));
    // Bound both ways, as the text panel binds the item to the stored setting.
    item.set_editor_keybindings(settings.editor_keybindings());
    QObject::connect(&settings, &QVX_manager_base::editor_keybindings_changed, &item,
                     [&] { item.set_editor_keybindings(settings.editor_keybindings()); });
    QObject::connect(&item, &QVX_text_document_item::editor_keybindings_changed, &settings,
                     [&] { settings.set_editor_keybindings(item.editor_keybindings()); });
    // The scheme is set on the settings and not on the item, so it travels the stored route and
    // reaches the item through the signal connected above.
    if (scheme)
        settings.set_editor_keybindings(*scheme);
    // Both objects live on this thread, so the connection is direct and the item has already been
    // given the scheme here. If it does not report the requested id, the id is treated as unknown:
    // "Vim" ends here with code 2, while "vim" goes on.
    if (scheme && item.editor_keybindings() != *scheme) {
        std::fprintf(stderr, "editor_probe: unknown scheme %s\n", qPrintable(*scheme));
        return 2;
    }
    // Null without --scheme, which leaves the stored setting out of the printed line.
    QVX_manager_base* shown_settings = scheme ? &settings : nullptr;
    window.show();
    window.requestActivate();
    // Focus inside the window takes effect for key events once the window is active, so typing
    // waits for that. A window that stays inactive ends the run with code 1.
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fputs("editor_probe: the window did not become active\n", stderr);
        return 1;
    }
    // Keys are sent to the window, which passes them to the item with active focus.
    item.forceActiveFocus();
    for (const QString& key : keys)
        type_key(window, key);
    // The state before the save is printed in every run that gets this far; with --save a second
    // line follows, so a reader can compare the two.
    print_item_state(item, shown_settings);
    if (save) {
        // A failed save is reported on stderr, and the second line still shows the state it left.
        // The exit code stays 0, so a caller has to look at the modified field.
        if (!item.session()->save())
            std::fprintf(stderr, "editor_probe: %s\n", qPrintable(item.error_text()));
        print_item_state(item, shown_settings);
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    // The platform plugin is loaded by the QApplication constructor, so the variable has to be set
    // before it. A value already present in the environment is kept, which lets the tool run on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifndef Q_OS_MACOS
    QCoreApplication::setAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
#endif
    QApplication application(argc, argv);
    // Without the program name, index 0 is the mode and each handler receives what follows it.
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("syntax"))
        return print_syntax(arguments.mid(1));
    // Here --dark counts in third place alone; "styles --dark FILE" has three arguments too, but
    // fails this test and falls through to the usage text.
    if ((arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == QLatin1String("--dark"))) &&
        arguments[0] == QLatin1String("styles"))
        return print_styles(arguments[1], arguments.size() == 3);
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("keymap"))
        return print_keymap(arguments.mid(1));
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("open"))
        return open_and_type(arguments.mid(1));
    return usage();
}
