import QtQuick
import QtTest
import QVX_TextLayout 1.0

TestCase {
    name: "PathDocument"
    when: windowShown
    width: 400
    height: 400

    readonly property string path: "/home/user/src/sorvane/framework/qml/text/commit/view/MessageView.qml"

    TextEdit {
        id: edit
        width: 110
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        font.pixelSize: 13
        text: "Fix the crash in " + path + " when the message is empty"

        PathDocument {
            document: edit.textDocument
            detect_paths: true
        }
    }

    function test_lines_inside_the_path_start_after_a_slash() {
        const start = edit.text.indexOf(path)
        let lines_in_path = 0
        for (let i = start + 1; i < start + path.length; ++i) {
            if (edit.positionToRectangle(i).y > edit.positionToRectangle(i - 1).y) {
                ++lines_in_path
                compare(edit.text[i - 1], "/", "line starting at " + i + ": " + edit.text.substring(i, i + 8))
            }
        }
        verify(lines_in_path >= 3, "the path wraps inside itself")
    }
}
