import QtQuick
import QtTest
import Sorvane_Test 1.0
import "qrc:/qml"

// Times the changed-file table's sort over 100,000 files. Run by hand:
//   build/bin/qvx_quick_test -input benchmarks/qml/file_sort_benchmark.qml
// The same paths for `time sort -f`: benchmarks/qml/file_sort_paths.sh > paths.txt
Item {
    id: root
    width: 1200
    height: 700

    readonly property int file_count: 100000
    readonly property var names: ["Alpha", "beta", "GAMMA", "delta", "Epsilon", "zeta"]
    readonly property var folders: ["src", "Lib", "docs", "Tests", "app"]
    readonly property var statuses: ["M", "A", "D", "R100", "??"]
    readonly property var labels: ["Modified", "Added", "Deleted", "Renamed", "Untracked"]

    Component { id: manager_component; Fake_git_log_manager {} }
    Component { id: panel_component; GitLogViewerPanel { width: root.width; height: root.height } }

    TestCase {
        name: "FileSortBenchmark"
        when: windowShown

        // The minimal standard generator: exact in doubles, so the shell script draws the same numbers.
        property real seed: 1
        function next() {
            seed = (seed * 48271) % 2147483647
            return seed
        }

        function records() {
            seed = 1
            const files = []
            for (let index = 0; index < file_count; ++index) {
                const path = folders[next() % 5] + "/module" + (next() % 400) + "/" + names[next() % 6] + "_"
                             + (next() % 100000) + ".txt"
                const kind = next() % 5
                const added = next() % 50
                files.push({ path: path, old_path: "", status: statuses[kind], status_label: labels[kind],
                             comparison_path: path, lines_added: added === 0 ? "-" : String(added),
                             lines_removed: added === 0 ? "-" : String(next() % 50) })
            }
            return files
        }

        function test_sort() {
            const manager = createTemporaryObject(manager_component, root, { repo_path: "/bench" })
            const panel = createTemporaryObject(panel_component, root, { git_log_manager: manager })
            const files = records()
            console.log("first path " + files[0].path + ", last path " + files[file_count - 1].path)
            manager.commit_files = files
            for (const column of ["path", "status", "added"]) {
                panel.file_sort_column = column
                const started = Date.now()
                const sorted = panel.sorted_file_entries()
                console.log("sorted " + sorted.length + " files by " + column + " in " + (Date.now() - started) + " ms")
            }
            panel.file_sort_column = "path"
            const started = Date.now()
            manager.commit_files_changed()
            console.log("table update with bindings, by path: " + (Date.now() - started) + " ms")
        }
    }
}
