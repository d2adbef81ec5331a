import QtQuick
import QtTest
import Sorvane_Test 1.0
import "qrc:/qml"

// Times what a branch table of 2,000 rows costs the viewer on the GUI thread: the first table of a scope,
// then a reload that keeps the selection. Run by hand:
//   build/bin/qvx_quick_test -input benchmarks/qml/branch_table_benchmark.qml
Item {
    id: root
    width: 1200
    height: 700

    readonly property int branch_count: 2000

    Component { id: manager_component; Fake_git_log_manager {} }
    Component { id: panel_component; GitLogViewerPanel { width: root.width; height: root.height } }

    TestCase {
        name: "BranchTableBenchmark"
        when: windowShown

        // Rows with the fields the branch table gives, one remote scope each.
        function rows(snapshot) {
            const made = []
            for (let index = 0; index < branch_count; ++index) {
                const name = "topic/" + index
                const scope = { remote_name: "origin", remote_state: "present", remote_exists: true,
                                remote_ref: "refs/remotes/origin/" + name, can_prune: false, merge_state: "unmerged",
                                merged: false, default: false, default_branch: "main", default_state: "available" }
                made.push({ kind: "local", name: name, revision: "refs/heads/" + name, logical_name: name,
                            label: name + "  local + origin  unmerged", location_text: "local + origin",
                            merge_text: "unmerged", snapshot_id: snapshot, local_exists: true,
                            local_ref: "refs/heads/" + name, local_oid: "0123456789abcdef0123456789abcdef01234567",
                            remote_exists: true, remote_state: "present", remote_name: "origin", remote_scopes: [scope],
                            current: index === branch_count - 1, checked_out: index === branch_count - 1,
                            worktree_path: "", default: false, default_branch: "main", default_state: "available",
                            merge_state: "unmerged", merged: false, can_prune_local: false, can_prune_remote: false })
            }
            return made
        }

        function test_branch_table() {
            const manager = createTemporaryObject(manager_component, root, { repo_path: "/bench" })
            const panel = createTemporaryObject(panel_component, root, { git_log_manager: manager })
            tryCompare(panel, "synchronized_git_log_manager", manager)
            for (const snapshot of ["first", "reload"]) {
                const table = rows(snapshot)
                const started = Date.now()
                manager.branches = table
                wait(0)
                console.log(snapshot + " table of " + branch_count + " branches: " + (Date.now() - started)
                            + " ms, selected " + panel.selected_branch)
            }
        }
    }
}
