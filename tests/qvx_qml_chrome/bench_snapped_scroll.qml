import QtQuick
import QtQuick.Window
import QtTest
import QVX_Chrome 1.0

// Run by hand, not by ctest: the frame time of a Flickable of 500 snapped rectangles against 500 plain
// Rectangles, each scrolled 0.5 px a frame for 300 frames, in alternating rounds:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" build/bin/qvx_quick_test \
//       -input tests/qvx_qml_chrome/bench_snapped_scroll.qml
Item {
    id: root
    width: 400
    height: 600

    Component {
        id: snapped_list
        Flickable {
            anchors.fill: parent
            contentHeight: snapped_column.height
            Column {
                id: snapped_column
                Repeater {
                    model: 500
                    QVX_Snapped_rectangle { x: 10.3; width: 300.3; height: 20.3; color: "#ff0000" }
                }
            }
        }
    }

    Component {
        id: plain_list
        Flickable {
            anchors.fill: parent
            contentHeight: plain_column.height
            Column {
                id: plain_column
                Repeater {
                    model: 500
                    Rectangle { x: 10.3; width: 300.3; height: 20.3; color: "#ff0000" }
                }
            }
        }
    }

    TestCase {
        name: "SnappedScrollBench"
        when: windowShown

        readonly property int frames: 300
        readonly property int rounds: 5

        function mean_frame_ms(component) {
            const list = createTemporaryObject(component, root)
            waitForRendering(list, 10000)
            const hosting = root.Window.window
            let scrolled = 0
            let start = 0
            const step = function() {
                if (scrolled === 0)
                    start = Date.now()
                if (scrolled < frames) {
                    list.contentY += 0.5
                    ++scrolled
                }
            }
            hosting.frameSwapped.connect(step)
            list.contentY += 0.5
            tryVerify(function() { return scrolled >= frames }, 600000)
            const elapsed = Date.now() - start
            hosting.frameSwapped.disconnect(step)
            list.destroy()
            return elapsed / frames
        }

        function median(values) {
            const sorted = values.slice().sort(function(a, b) { return a - b })
            return sorted[Math.floor(sorted.length / 2)]
        }

        function test_scroll_frame_time() {
            const snapped = []
            const plain = []
            for (let round = 0; round < rounds; ++round) {
                plain.push(mean_frame_ms(plain_list))
                snapped.push(mean_frame_ms(snapped_list))
            }
            console.log("plain Rectangle ms/frame:", plain.map(v => v.toFixed(3)).join(" "))
            console.log("snapped rectangle ms/frame:", snapped.map(v => v.toFixed(3)).join(" "))
            console.log("median ratio snapped/plain:", (median(snapped) / median(plain)).toFixed(3))
        }
    }
}
