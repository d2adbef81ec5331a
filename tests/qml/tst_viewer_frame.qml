import QtQuick
import QtTest
import Sorvane_Test 1.0
import "qrc:/qml"

Item {
    id: root
    width: 1200
    height: 700

    Component { id: manager_component; Fake_git_log_manager {} }
    Component { id: capture_component; Log_capture {} }
    Component {
        id: panel_component
        GitLogViewerPanel {
            width: root.width
            height: root.height
        }
    }

    function branch(name, current) {
        return { name: name, label: name, revision: name, logical_name: name, current: current, snapshot_id: "s1",
                 can_prune_local: false, can_prune_remote: false, can_prune: false, local_exists: true,
                 remote_name: "", remote_scopes: [] }
    }

    // Makes the objects of every case; they go when the running test function ends.
    TestCase {
        id: factory
        name: "ViewerFactory"
    }

    function make_manager(properties) {
        return factory.createTemporaryObject(manager_component, root,
                                     Object.assign({ repo_path: "/work/repo",
                                                     branches: [branch("topic", false), branch("main", true)] },
                                                   properties || {}))
    }

    // A panel already synchronised with its manager.
    function make_panel(manager) {
        const panel = factory.createTemporaryObject(panel_component, root, { git_log_manager: manager })
        factory.tryCompare(panel, "synchronized_git_log_manager", manager)
        return panel
    }

    TestCase {
        name: "ViewerErrorLine"
        when: windowShown

        // Each step: ["local", key, text], ["clear", key], ["manager", text] or ["scope", text].
        function test_error_line_data() {
            return [
                { tag: "the manager's error wins", steps: [["local", "commits", "C"], ["manager", "M"]],
                  expected: "M" },
                { tag: "the local error returns when the manager clears",
                  steps: [["local", "commits", "C"], ["manager", "M"], ["manager", ""]], expected: "C" },
                { tag: "the newest local error shows", steps: [["local", "commits", "C"], ["local", "details", "D"]],
                  expected: "D" },
                { tag: "clearing the newest brings the older back",
                  steps: [["local", "commits", "C"], ["local", "details", "D"], ["clear", "details"]],
                  expected: "C" },
                { tag: "recording a key again makes it the newest",
                  steps: [["local", "commits", "C"], ["local", "details", "D"], ["local", "commits", "C2"]],
                  expected: "C2" },
                { tag: "both cleared shows the scope error",
                  steps: [["scope", "S"], ["local", "commits", "C"], ["local", "details", "D"],
                          ["clear", "details"], ["clear", "commits"]], expected: "S" },
                { tag: "a local error without text does not count",
                  steps: [["scope", "S"], ["local", "commits", ""]], expected: "S" }
            ]
        }

        function test_error_line(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            for (const step of data.steps) {
                if (step[0] === "local") {
                    panel.set_local_operation_error(step[1], step[2])
                } else if (step[0] === "clear") {
                    panel.clear_local_operation_error(step[1])
                } else if (step[0] === "manager") {
                    manager.error_text = step[1]
                    manager.error_text_changed()
                } else {
                    panel.scope_error = step[1]
                }
            }
            compare(panel.last_error, data.expected)
            const line = findChild(panel, "git_log_error_text")
            compare(line.text, data.expected)
            compare(line.visible, data.expected !== "")
        }

        function test_each_new_error_text_is_logged_once() {
            const capture = createTemporaryObject(capture_component, root)
            const manager = make_manager()
            const panel = make_panel(manager)
            manager.error_text = "git failed"
            manager.error_text_changed()
            manager.error_text_changed()
            panel.set_local_operation_error("commits", "git failed")
            compare(capture.count_of("[qml_app] Git log viewer: git failed"), 1)
            manager.error_text = ""
            manager.error_text_changed()
            compare(panel.last_error, "git failed")
            compare(capture.count_of("[qml_app] Git log viewer: git failed"), 1)
            panel.clear_local_operation_error("commits")
            compare(panel.last_error, "")
            manager.error_text = "git failed"
            manager.error_text_changed()
            compare(capture.count_of("[qml_app] Git log viewer: git failed"), 2)
            const entry = capture.entries.find(function(e) { return e.message === "[qml_app] Git log viewer: git failed" })
            compare(entry.level, 2)
        }

        function test_refused_commit_request_shows_its_reason_or_the_fallback_data() {
            return [
                { tag: "with its sentence", answer: { ok: false, error: "A commit request is already running.",
                                                      error_code: "busy" },
                  expected: "A commit request is already running." },
                { tag: "without one", answer: { ok: false }, expected: "Could not load commits." }
            ]
        }

        function test_refused_commit_request_shows_its_reason_or_the_fallback(data) {
            const manager = make_manager({ commits_requested: true })
            const panel = make_panel(manager)
            manager.answers = { request_commits: data.answer }
            panel.refresh_commits()
            compare(panel.last_error, data.expected)
            manager.commits_changed()
            compare(panel.last_error, "")
        }
    }

    TestCase {
        name: "ViewerManagerAssignment"
        when: windowShown

        function test_a_new_manager_resets_at_once_and_synchronises_once_a_turn_later() {
            const first = make_manager()
            const panel = make_panel(first)
            compare(panel.selected_branch, "main")
            compare(first.call_count("request_commits"), 1)
            panel.set_local_operation_error("commits", "C")

            const second = make_manager({ branches: [branch("release", true)] })
            panel.git_log_manager = second
            compare(panel.selected_branch, "")
            compare(panel.synchronized_git_log_manager, null)
            compare(Object.keys(panel.local_operation_errors).length, 0)
            second.branches_changed()
            second.branches_changed()
            second.branches_changed()
            compare(panel.synchronized_git_log_manager, null)
            compare(second.call_count("request_commits"), 0)

            tryCompare(panel, "synchronized_git_log_manager", second)
            compare(panel.selected_branch, "release")
            compare(second.call_count("request_commits"), 1)
            compare(second.calls[0].args.slice(0, 4), ["release", "2026-11-16", "", ""])
            compare(panel.last_error, "")
            wait(0)
            compare(second.call_count("request_commits"), 1)
            compare(first.call_count("request_commits"), 1)
        }

        function test_synchronisation_shows_the_new_manager_error() {
            const panel = make_panel(make_manager())
            const failing = make_manager({ error_text: "Not a git repository." })
            panel.git_log_manager = failing
            tryCompare(panel, "last_error", "Not a git repository.")
        }

        function test_title_and_tab_tip_data() {
            return [
                { tag: "git at the root", jj: false, directory: "", title: "Git Log", tip: "/work/repo" },
                { tag: "git in a directory", jj: false, directory: "docs", title: "docs Git Log",
                  tip: "/work/repo/docs" },
                { tag: "jujutsu at the root", jj: true, directory: "", title: "History", tip: "/work/repo" }
            ]
        }

        function test_title_and_tab_tip(data) {
            const manager = make_manager({ jj_repository: data.jj, relative_directory: data.directory })
            const panel = make_panel(manager)
            compare(panel.title, data.title)
            compare(panel.tab_tip, data.tip)
            compare(panel.tab_tip_paths, [data.tip])
            compare(panel.tab_closeable, false)
            panel.git_log_manager = null
            compare(panel.tab_tip, "")
            compare(panel.title, "Git Log")
        }
    }
}
