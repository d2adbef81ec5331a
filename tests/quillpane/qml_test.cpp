/*
 * Creates the editor and the source preview from QML text and checks that property values arrive
 * in the C++ objects with the right types. The types are registered first, then a component is
 * built from inline source, and its root hands out the inner objects through property aliases. The
 * second test also binds the preview to a live occurrences object, so a change there has to travel
 * through the QML binding.
 */
#include "tests/quillpane/quillpane_fixture.h"

#include "quillpane/quillpane_occurrences.h"
#include "quillpane/quillpane_source_preview.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace quillpane_test {
namespace {

// Start-up registers the preview under this name; a test module stands in for the editor item types.
void register_types()
{
    // The initialiser of a function-local static runs once, so both tests can call this and the
    // types are still registered a single time.
    static const bool registered = [] {
        qmlRegisterType<Quillpane_source_preview>("QVX_Framework", 1, 0, "QVX_TextDocumentPreview");
        qmlRegisterType<Quillpane_item>("Quillpane_test", 1, 0, "Quillpane_item");
        return true;
    }();
    (void)registered;
}

TEST(Quillpane_qml_test, the_preview_and_the_editor_are_driven_from_qml)
{
    register_types();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QVX_Framework 1.0
        import Quillpane_test 1.0
        Item {
            width: 600; height: 300
            property alias editor: editor
            property alias preview: preview
            Quillpane_item {
                id: editor
                width: 500; height: 300
                text: "first\nsecond"
                readonly: true
                font.pixelSize: 15
                findPanelBorderColor: "#123456"
            }
            QVX_TextDocumentPreview {
                id: preview
                x: 500; width: 100; height: 300
                editor: editor
                detailed_view: false
                occurrence_rows: "2"
            }
        }
    )",
                      QUrl());
    // Declared after the engine and the component, so the created objects are destroyed before
    // either of them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* editor = root->property("editor").value<Quillpane_item*>();
    auto* preview = root->property("preview").value<Quillpane_source_preview*>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(preview);
    // The text arrives although the same QML object is read-only.
    EXPECT_EQ(editor->text(), QStringLiteral("first\nsecond"));
    EXPECT_TRUE(editor->readonly());
    EXPECT_EQ(editor->font().pixelSize(), 15);
    EXPECT_EQ(editor->findPanelBorderColor(), QColor("#123456"));
    // QML finds an id before the object's own property of that name, so editor: editor binds the
    // editor item and not the preview's property to itself.
    EXPECT_EQ(preview->editor(), editor);
    EXPECT_FALSE(preview->detailed_view());
    EXPECT_EQ(preview->occurrence_rows(), QByteArray("2"));
    EXPECT_EQ(editor->property("vertical_scroll_value").toInt(), 0);
    EXPECT_FALSE(editor->property("findPanelVisible").toBool());
}

// Sessions and text panels hand the rows on as a byte array; a text property would convert on every change.
TEST(Quillpane_qml_test, occurrence_rows_are_byte_arrays_from_source_to_preview)
{
    // Both ends of the binding are checked through their meta-objects, without creating an object.
    for (const QMetaObject* meta :
         {&Quillpane_occurrences::staticMetaObject, &Quillpane_source_preview::staticMetaObject}) {
        const int index = meta->indexOfProperty("occurrence_rows");
        ASSERT_GE(index, 0) << meta->className();
        EXPECT_STREQ(meta->property(index).typeName(), "QByteArray") << meta->className();
    }

    register_types();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QVX_Framework 1.0
        Item {
            property bool enabled: true
            property alias preview: preview
            QVX_TextDocumentPreview {
                id: preview
                occurrence_rows: parent.enabled ? source.occurrence_rows : ""
            }
        }
    )",
                      QUrl());
    Quillpane_item owner;
    owner.set_text(QStringLiteral("word\nother\nword\n"));
    Quillpane_occurrences occurrences(owner);
    // Has to be set before create(), which evaluates the binding that reads source. The root is
    // declared later than the occurrences object, so the binding is gone before its source is
    // destroyed.
    engine.rootContext()->setContextProperty(QStringLiteral("source"), &occurrences);
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* preview = root->property("preview").value<Quillpane_source_preview*>();
    ASSERT_TRUE(preview);

    owner.send(SCI_SETSEL, 0, 4);
    occurrences.highlight_selected_word(owner);
    // The selected word stands on the first and third lines, and rows count from 1. The preview
    // was created before the highlight, so this value came through the binding's update.
    EXPECT_EQ(preview->occurrence_rows(), QByteArray("1,3"));
    root->setProperty("enabled", false);
    EXPECT_EQ(preview->occurrence_rows(), QByteArray()) << "the panel's empty text clears the rows";
}

} // namespace
} // namespace quillpane_test
