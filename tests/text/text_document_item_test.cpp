/*
 * Checks that the text editor item mirrors a document session: its text, path, title, error,
 * modified and read-only state. A test usually writes a file, opens a session over it, binds that
 * session to an item, and then changes the session or the item. Results are read in two ways,
 * through the item's own properties and by sending messages straight to the editor engine, because
 * the two can differ. Signal spies count changes only from their creation on, so the point where a
 * test makes them decides which signals it sees.
 */
#include "qvx_fonts/framework_font_families.h"
#include "tests/text/lexer_creation_counter.h"
#include "tests/text/session_fixture.h"
#include "text/editor_theme_colors.h"
#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_item_private.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

namespace text_test {
namespace {

using Item_test = Session_fixture;

// Packs a colour the way the engine reports it, with red in the lowest byte and blue in the third.
// QColor(200, 20, 20) becomes 200 + (20 << 8) + (20 << 16) = 0x1414C8. Alpha is dropped.
sptr_t rgb(const QColor& colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

// Every signal that mirrors the session, counted from the moment the spies are made.
struct State_spies {
    explicit State_spies(QVX_text_document_item* item)
        : session(item, &QVX_text_document_item::session_changed),
          path(item, &QVX_text_document_item::document_path_changed),
          modified(item, &QVX_text_document_item::modified_changed),
          title(item, &QVX_text_document_item::title_changed),
          error(item, &QVX_text_document_item::error_text_changed),
          read_only(item, &QVX_text_document_item::document_read_only_changed),
          save(item, &QVX_text_document_item::save_requested),
          reload(item, &QVX_text_document_item::reload_requested)
    {
    }
    // Leaves out save and reload, which are requests to the outside and not mirrored state. A test
    // that expects complete silence has to add those two counts itself.
    int state_total() const
    {
        return session.count() + path.count() + modified.count() + title.count() + error.count() +
               read_only.count();
    }
    QSignalSpy session, path, modified, title, error, read_only, save, reload;
};

// Asks the engine and not the item, since document_read_only() describes the bound document. An
// unbound item answers false there while its editor still refuses typing.
bool editor_read_only(const QVX_text_document_item& item)
{
    return item.send(SCI_GETREADONLY) != 0;
}

TEST_F(Item_test, an_unbound_item_shows_its_own_document_read_only)
{
    QVX_text_document_item item;
    EXPECT_EQ(item.session(), nullptr);
    EXPECT_EQ(item.title(), QStringLiteral("Document"));
    EXPECT_TRUE(item.document_path().isEmpty());
    EXPECT_TRUE(item.error_text().isEmpty());
    EXPECT_FALSE(item.modified());
    EXPECT_FALSE(item.document_read_only());
    EXPECT_TRUE(editor_read_only(item));
    // Margin 0 holds symbols and has no width until something needs it, while margin 1 shows line
    // numbers from the start.
    EXPECT_EQ(item.send(SCI_GETMARGINWIDTHN, 0), 0);
    EXPECT_EQ(item.send(SCI_GETMARGINTYPEN, 0), SC_MARGIN_SYMBOL);
    EXPECT_EQ(item.send(SCI_GETMARGINTYPEN, 1), SC_MARGIN_NUMBER);
    EXPECT_GT(item.send(SCI_GETMARGINWIDTHN, 1), 0);
    EXPECT_EQ(item.source_attribution_margin_width(), 0);
    EXPECT_EQ(item.font().pixelSize(), 13);
    // The family check below has meaning only if the bundled fonts loaded, so a font error stops
    // the test here.
    ASSERT_TRUE(qvx_framework_font_families().error.isEmpty());
    EXPECT_EQ(item.font().family(), QStringLiteral("Ubuntu Sans Mono derivative qvx"));

    // Made after construction, so a count above zero could come only from the two refused calls.
    State_spies spies(&item);
    EXPECT_FALSE(item.reload());
    EXPECT_FALSE(item.save());
    EXPECT_EQ(spies.save.count() + spies.reload.count() + spies.state_total(), 0);
}

TEST_F(Item_test, binding_mirrors_the_session_and_unbinding_returns_to_the_own_document)
{
    auto session = open(write(QStringLiteral("a.txt"), "alpha\n"));
    QVX_text_document_item item;
    item.set_session(session.get());
    EXPECT_EQ(item.text(), QStringLiteral("alpha\n"));
    EXPECT_EQ(item.document_path(), session->file_path());
    EXPECT_EQ(item.title(), session->display_title());
    EXPECT_FALSE(editor_read_only(item));

    {
        // These spies live in their own block, so the unbinding further down is counted by a fresh
        // set that starts at zero.
        State_spies spies(&item);
        item.set_session(session.get());
        EXPECT_EQ(spies.state_total(), 0) << "binding the bound session again";
    }

    // Makes the modified flag true first; otherwise the check that unbinding clears it would pass
    // without proving anything.
    append(*session, "x");
    EXPECT_TRUE(item.modified());

    State_spies spies(&item);
    item.set_session(nullptr);
    EXPECT_EQ(spies.session.count(), 1);
    EXPECT_EQ(item.session(), nullptr);
    EXPECT_TRUE(item.text().isEmpty());
    EXPECT_TRUE(editor_read_only(item));
    EXPECT_EQ(item.title(), QStringLiteral("Document"));
    EXPECT_TRUE(item.document_path().isEmpty());
    EXPECT_TRUE(item.error_text().isEmpty());
    EXPECT_FALSE(item.modified());
    EXPECT_FALSE(item.document_read_only());
    EXPECT_EQ(session->document_buffer()->document_bytes(), QByteArray("alpha\nx"))
        << "the session keeps its text";
}

TEST_F(Item_test, a_destroyed_session_leaves_its_text_visible_and_read_only)
{
    auto session = open(write(QStringLiteral("a.txt"), "kept\n"));
    QVX_text_document_item item;
    item.set_session(session.get());
    State_spies spies(&item);
    // Destroys the session while the item is still bound. Unlike set_session(nullptr), which
    // empties the view, this keeps the last text on screen and reports the document itself as
    // read-only, so document_read_only() goes from false to true and signals once.
    session.reset();
    EXPECT_EQ(item.session(), nullptr);
    EXPECT_EQ(item.text(), QStringLiteral("kept\n"));
    EXPECT_TRUE(editor_read_only(item));
    EXPECT_TRUE(item.document_read_only());
    EXPECT_EQ(item.title(), QStringLiteral("Document"));
    EXPECT_EQ(spies.session.count(), 1);
    EXPECT_EQ(spies.read_only.count(), 1);
    EXPECT_FALSE(item.save());
}

TEST_F(Item_test, save_and_reload_ask_the_panel_and_refresh)
{
    auto session = open(write(QStringLiteral("a.txt"), "a\n"));
    QVX_text_document_item item;
    item.set_session(session.get());
    State_spies spies(&item);
    EXPECT_TRUE(item.save());
    EXPECT_TRUE(item.reload());
    EXPECT_EQ(spies.save.count(), 1);
    EXPECT_EQ(spies.reload.count(), 1);
    // The path stays the same, yet its signal comes twice for the two calls: here it serves as a
    // refresh and does not prove that the value changed.
    EXPECT_EQ(spies.path.count(), 2);
}

// QML handlers run inside the item's signal emission; a handler that rebinds must end the outer refresh.
TEST_F(Item_test, a_qml_handler_that_rebinds_stops_the_outer_refresh)
{
    // The type must be registered before the component below is parsed, or its import and element
    // name would not resolve.
    qmlRegisterType<QVX_text_document_item>("QVX_Framework", 1, 0, "QVX_Text_document_item");
    auto first = open(write(QStringLiteral("first.txt"), "first\n"));
    // Both sessions are declared ahead of the engine and the root object, so they are destroyed
    // after them and the item never outlives the session it shows.
    auto second = std::make_unique<QVX_text_document_session>(QStringLiteral("doc-2"));
    second->set_text(QStringLiteral("second\n"));
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("first_session"), first.get());
    engine.rootContext()->setContextProperty(QStringLiteral("second_session"), second.get());
    QQmlComponent component(&engine);
    // The handler tests for the first session before it rebinds. The path signals raised by the
    // second binding therefore fail the condition, and the nesting ends after one level.
    component.setData("import QVX_Framework 1.0\n"
                      "QVX_Text_document_item {\n"
                      "    onDocument_path_changed: if (session === first_session) session = second_session\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* item = qobject_cast<QVX_text_document_item*>(root.get());

    State_spies spies(item);
    item->set_session(first.get());
    EXPECT_EQ(item->session(), second.get());
    EXPECT_EQ(item->text(), QStringLiteral("second\n"));
    // Unbinding the empty item, the first binding's path change, then the second binding's unbind and bind:
    // the first binding's other four signals and its session_changed never come.
    EXPECT_EQ(spies.path.count(), 4);
    // One less than the path count: the unbind of the empty item, then the second binding's unbind
    // and bind. The first binding stopped right after its path signal, so it adds nothing here.
    EXPECT_EQ(spies.modified.count(), 3);
    EXPECT_EQ(spies.title.count(), 3);
    EXPECT_EQ(spies.error.count(), 3);
    EXPECT_EQ(spies.read_only.count(), 3);
    // Only the inner binding gets as far as session_changed, so a listener hears of the final
    // session and not of the one that was replaced on the way.
    EXPECT_EQ(spies.session.count(), 1);
}

struct Lock_case {
    const char* name;
    bool read_only_before;
};

// A pending write lies on top of the session's own read-only flag and must not overwrite it. The
// second case would fail if the end of the write simply made the editor writable.
TEST_F(Item_test, a_pending_save_locks_the_editor_and_then_restores_its_state)
{
    for (const Lock_case& c : {Lock_case{"writable", false}, Lock_case{"read-only", true}}) {
        SCOPED_TRACE(c.name);
        auto session = open(write(QStringLiteral("a.txt"), "a\n"));
        session->set_read_only(c.read_only_before);
        QVX_text_document_item item;
        item.set_session(session.get());
        EXPECT_EQ(editor_read_only(item), c.read_only_before);
        session->set_write_pending(true);
        EXPECT_TRUE(editor_read_only(item));
        EXPECT_TRUE(item.document_read_only());
        session->set_write_pending(false);
        EXPECT_EQ(editor_read_only(item), c.read_only_before);
        EXPECT_EQ(item.document_read_only(), c.read_only_before);
    }
}

TEST_F(Item_test, newline_modes_give_their_line_ends)
{
    // Covers trimming and letter case together, as in "CRLF " and " cr". Names that are not known,
    // and the empty name, fall back to LF.
    const std::pair<const char*, int> cases[] = {
        {"lf", SC_EOL_LF}, {"CRLF ", SC_EOL_CRLF}, {" cr", SC_EOL_CR}, {"unix", SC_EOL_LF}, {"", SC_EOL_LF}};
    for (const auto& [mode, eol] : cases)
        EXPECT_EQ(qvx::text::eol_mode_from_string(QLatin1String(mode)), eol) << mode;

    auto session = open(write(QStringLiteral("a.txt"), "a\n"));
    QVX_text_document_item item;
    item.set_session(session.get());
    EXPECT_EQ(item.send(SCI_GETEOLMODE), SC_EOL_LF);
    // Moves to CRLF first, so that the fallback to LF for an unknown name shows up as a real
    // change.
    session->set_newline_mode(QStringLiteral("CRLF "));
    EXPECT_EQ(item.send(SCI_GETEOLMODE), SC_EOL_CRLF);
    session->set_newline_mode(QStringLiteral("something else"));
    EXPECT_EQ(item.send(SCI_GETEOLMODE), SC_EOL_LF);
}

TEST_F(Item_test, view_id_is_trimmed_and_an_equal_value_changes_nothing)
{
    QVX_text_document_item item;
    QSignalSpy changed(&item, &QVX_text_document_item::view_id_changed);
    item.set_view_id(QStringLiteral("  view-1 \t"));
    EXPECT_EQ(item.view_id(), QStringLiteral("view-1"));
    item.set_view_id(QStringLiteral("view-1"));
    item.set_view_id(QStringLiteral(" view-1 "));
    // Only the first call signals. The value is trimmed before it is compared, so " view-1 "
    // equals the stored "view-1".
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Item_test, view_state_round_trips_and_is_clamped_into_the_document)
{
    auto session = open(write(QStringLiteral("a.txt"), "one\ntwo\nthree\n"));
    QVX_text_document_item item;
    item.set_session(session.get());
    // Anchor 2 and caret 6 differ and span a line end, so a mix-up of the two in the saved state
    // would show.
    item.send(SCI_SETSEL, 2, 6);
    const QVariantMap state = item.editor_view_state();
    EXPECT_EQ(state.value(QStringLiteral("anchor")).toLongLong(), 2);
    EXPECT_EQ(state.value(QStringLiteral("caret")).toLongLong(), 6);

    // A state without the keys leaves the selection as it is, and does not move it to position 0.
    item.restore_editor_view_state({});
    EXPECT_EQ(item.send(SCI_GETCURRENTPOS), 6);
    EXPECT_EQ(item.send(SCI_GETANCHOR), 2);

    // The text has 4 + 4 + 6 = 14 bytes, so caret 1000 is pulled back to 14 and anchor -5 up to 0.
    item.restore_editor_view_state({{QStringLiteral("caret"), 1000}, {QStringLiteral("anchor"), -5}});
    EXPECT_EQ(item.send(SCI_GETCURRENTPOS), item.send(SCI_GETLENGTH));
    EXPECT_EQ(item.send(SCI_GETANCHOR), 0);
}

TEST_F(Item_test, a_dark_mode_switch_recolours_everything_without_a_new_lexer)
{
    auto session = open(write(QStringLiteral("a.cpp"), "// note\nint x;\n"));
    QVX_text_document_item item;
    item.set_session(session.get());
    // Taken after binding, so the lexer made for the document is already counted and any increase
    // would come from the colour switch.
    const int lexers_before = lexer_creations().lexilla;
    const sptr_t light_comment = item.send(SCI_STYLEGETFORE, 1);

    item.set_dark_mode(true);
    const qvx::text::Editor_theme_colors dark = qvx::text::editor_theme_colors(true, item.bookmark_color());
    EXPECT_EQ(item.send(SCI_STYLEGETBACK, STYLE_DEFAULT), rgb(dark.background));
    EXPECT_EQ(item.send(SCI_STYLEGETFORE, STYLE_DEFAULT), rgb(dark.text));
    EXPECT_EQ(item.send(SCI_STYLEGETBACK, STYLE_LINENUMBER), rgb(dark.margin_background));
    EXPECT_EQ(item.send(SCI_GETMARGINBACKN, 0), rgb(dark.margin_background));
    EXPECT_EQ(item.send(SCI_GETMARGINBACKN, 1), rgb(dark.margin_background));
    EXPECT_EQ(item.send(SCI_GETCARETLINEBACK), rgb(dark.caret_line));
    // The engine returns an element colour with alpha in its top byte. The mask removes it, since
    // rgb() leaves alpha out.
    EXPECT_EQ(item.send(SCI_GETELEMENTCOLOUR, SC_ELEMENT_SELECTION_BACK) & 0xffffff, rgb(dark.selection));
    EXPECT_NE(item.send(SCI_STYLEGETFORE, 1), light_comment) << "the syntax colours follow";
    EXPECT_EQ(lexer_creations().lexilla, lexers_before) << "the document keeps its lexer";
    EXPECT_EQ(dark.selection, QColor(31, 31, 31).lighter(170));
    EXPECT_EQ(dark.attribution_label_hovered, item.bookmark_color().lighter(150));
}

TEST_F(Item_test, the_attribution_styles_follow_the_bookmark_colour)
{
    QVX_text_document_item item;
    QSignalSpy changed(&item, &QVX_text_document_item::bookmark_color_changed);
    const QColor colour(200, 20, 20);
    item.set_bookmark_color(colour);
    // The same colour a second time must not signal, which the count of one below confirms.
    item.set_bookmark_color(colour);
    EXPECT_EQ(changed.count(), 1);
    const sptr_t margin_background = item.send(SCI_STYLEGETBACK, STYLE_LINENUMBER);
    // The engine numbers extended styles from 256; the item allocates the first two.
    const int base = 256;
    EXPECT_EQ(item.send(SCI_STYLEGETFORE, base), rgb(colour));
    // The second style is derived from the bookmark colour, so it has to be recomputed whenever
    // that colour changes.
    EXPECT_EQ(item.send(SCI_STYLEGETFORE, base + 1), rgb(colour.darker(130)));
    EXPECT_EQ(item.send(SCI_STYLEGETBACK, base + 1), margin_background);
}

}
}
