import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "qrc:/qml"

// The viewer commit tests' window: a fake manager and a real panel made on demand, and the rows a manager
// is fed.
Item {
    id: root
    width: 1200
    height: 700

    Component { id: manager_component; Fake_git_log_manager {} }
    Component {
        id: panel_component
        GitLogViewerPanel {
            width: root.width
            height: root.height
        }
    }
    // A session manager that answers offer requests with running ids and records every call.
    Component {
        id: session_manager_component
        QtObject {
            property var offer_requests: []
            property var resumes: []
            property var resume_answer: ({ submission_id: "sub-1" })
            signal commit_session_resume_offer_ready(string request_id, var result)
            signal session_creation_finished(string request_id, var result)
            signal remembered_sessions_changed()
            function request_commit_session_resume_offer(repository_path, oid) {
                offer_requests = offer_requests.concat([[repository_path, oid]])
                return { request_id: "offer-" + offer_requests.length }
            }
            function resume_commit_session(repository_path, oid) {
                resumes = resumes.concat([[repository_path, oid]])
                return resume_answer
            }
        }
    }

    TestCase {
        id: factory
        name: "ViewerCommitsFactory"
    }

    function branch(name, extra) {
        return Object.assign({ name: name, label: name, revision: name, logical_name: name, current: false,
                               snapshot_id: "snap-1", can_prune_local: false, can_prune_remote: false,
                               local_exists: true, remote_name: "", remote_scopes: [] }, extra || {})
    }

    function commit(oid, extra) {
        return Object.assign({ oid: oid, short_oid: oid.slice(0, 8), parents: "p", author: "Ann", email: "a@x",
                               date_display: "16-Dec-26 10:00:00", subject: "subject " + oid, refs: "", body: "" },
                             extra || {})
    }

    function make_manager(properties) {
        return factory.createTemporaryObject(manager_component, root,
                                             Object.assign({ repo_path: "/work/repo",
                                                             branches: [branch("topic"), branch("main", { current: true })] },
                                                           properties || {}))
    }

    function make_panel(manager, properties) {
        const panel = factory.createTemporaryObject(panel_component, root,
                                                    Object.assign({ git_log_manager: manager }, properties || {}))
        factory.tryCompare(panel, "synchronized_git_log_manager", manager)
        return panel
    }

    // The manager delivers a commit list the way the real one does: loading ends, then the list changes.
    function deliver_commits(manager, rows) {
        manager.commits_requested = true
        manager.commits_loading = false
        manager.commits_loading_changed()
        manager.commits = rows
        manager.commits_changed()
    }

    function make_session_manager() {
        return factory.createTemporaryObject(session_manager_component, root)
    }
}
