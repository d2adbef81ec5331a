import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0

Viewer_commits_fixture {
    id: root

    Component {
        id: message_component
        TextEdit { width: 200; height: 20; readOnly: true }
    }

    TestCase {
        name: "ViewerCommitList"
        when: windowShown

        function test_a_click_on_the_expanded_row_collapses_it() {
            const manager = make_manager()
            const panel = make_panel(manager)
            const row = commit("c1")
            panel.select_commit(row)
            compare(panel.selected_commit_oid, "c1")
            panel.select_commit(row)
            compare(panel.selected_commit_oid, "")
            compare(manager.call_count("request_commit_details"), 1)
            compare(manager.call_count("clear_commit_details"), 1)
        }

        function test_a_new_list_clears_the_selection() {
            const manager = make_manager()
            const panel = make_panel(manager)
            panel.select_commit(commit("c1"))
            manager.commits_changed()
            compare(panel.selected_commit_oid, "")
        }

        function test_merge_colours_data() {
            return [
                { tag: "two parents with stray blanks", parents: " a  b ", merge: true },
                { tag: "one parent", parents: "a", merge: false },
                { tag: "none", parents: "", merge: false }
            ]
        }

        function test_merge_colours(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1", { parents: data.parents })])
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(0) !== null)
            compare(list.itemAtIndex(0).merge_commit, data.merge)
        }

        function texts_below(item, found) {
            if (item.text !== undefined && item.textFormat !== undefined)
                found.push(item)
            for (let index = 0; index < item.children.length; ++index)
                texts_below(item.children[index], found)
            return found
        }

        function test_repository_text_reads_literally() {
            const manager = make_manager({ branches: [branch("<i>b</i>", { current: true })] })
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1", { subject: "<b>x</b>", author: "<img src=\"http://127.0.0.1:9/x\">" })])
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(0) !== null)
            panel.select_commit(manager.commits[0])
            const shown = texts_below(list.itemAtIndex(0), []).concat(texts_below(findChild(panel, "git_log_branch_combo"), []))
            const literal = ["<b>x</b>", "<img src=\"http://127.0.0.1:9/x\">", "* <b>x</b>", "<i>b</i>"]
            for (const text of literal) {
                const item = shown.find(candidate => candidate.text === text)
                verify(item, text)
                compare(item.textFormat, Text.PlainText, text)
            }
        }

        function test_typing_during_a_load_goes_into_the_next_request_data() {
            return [
                { tag: "From", field: "git_log_from_field", argument: 1 },
                { tag: "To", field: "git_log_to_field", argument: 2 },
                { tag: "filter", field: "git_log_filter_field", argument: 3 }
            ]
        }

        function test_typing_during_a_load_goes_into_the_next_request(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            const field = findChild(panel, data.field)
            field.text = "x"
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            manager.commits_loading = true
            manager.commits_loading_changed()
            keyClick(Qt.Key_End)
            for (const key of [Qt.Key_Space, Qt.Key_1, Qt.Key_2, Qt.Key_3])
                keyClick(key)
            compare(field.text, "x 123")
            deliver_commits(manager, [])
            findChild(panel, "git_log_refresh_button").released()
            const requests = manager.calls.filter(call => call.name === "request_commits")
            compare(requests[requests.length - 2].args[data.argument], "x")
            compare(requests[requests.length - 1].args[data.argument], "x 123")
        }

        function test_a_search_submitted_during_a_load_runs_when_it_ends_data() {
            return [
                { tag: "filter", field: "git_log_filter_field", argument: 3, typed: "fix", more: " bug" },
                { tag: "From", field: "git_log_from_field", argument: 1, typed: "2024-01", more: "-02" }
            ]
        }

        // The manager refuses a second request while one runs; the panel keeps the newest and sends the
        // fields as they read once the running load has ended.
        function test_a_search_submitted_during_a_load_runs_when_it_ends(data) {
            const manager = make_manager()
            const panel = make_panel(manager)
            const before = manager.call_count("request_commits")
            manager.commits_requested = true
            manager.commits_loading = true
            manager.commits_loading_changed()
            const field = findChild(panel, data.field)
            field.text = ""
            field.forceActiveFocus()
            for (const typed of [data.typed, data.more]) {
                field.insert(field.text.length, typed)
                keyClick(Qt.Key_Return)
            }
            compare(manager.call_count("request_commits"), before, "nothing is sent while the list loads")
            compare(panel.last_error, "", "a waiting search is no error")
            deliver_commits(manager, [commit("old")])
            tryVerify(() => manager.call_count("request_commits") > before, 5000, "the search runs after the load")
            wait(50)
            compare(manager.call_count("request_commits"), before + 1, "one request, for the newest search")
            const requests = manager.calls.filter(call => call.name === "request_commits")
            compare(requests[requests.length - 1].args[data.argument], data.typed + data.more)
            deliver_commits(manager, [commit("new")])
            wait(50)
            compare(manager.call_count("request_commits"), before + 1, "nothing waits any more")
        }

        function test_column_widths() {
            const panel = make_panel(make_manager())
            compare(panel.commit_message_width(600), 348)
            compare(panel.commit_author_width(600), 120)
            compare(panel.commit_message_width(300), 160)
            compare(panel.commit_author_width(300), 90)
            panel.commit_message_column_width = 1000
            compare(panel.commit_message_width(600), 380)
        }

        function test_message_grip_stops_at_both_bounds() {
            const panel = make_panel(make_manager())
            const list = findChild(panel, "git_log_commit_list")
            const grip = findChild(panel, "git_log_commit_message_grip")
            const widest = () => panel.table_content_width(list.width, 3) - 180
            // The list takes its width once the panel is laid out, which a loaded machine can delay.
            tryVerify(() => widest() > 160)
            const upper = widest()
            mousePress(grip, grip.width / 2, grip.height / 2)
            mouseMove(grip, grip.width / 2 + 5000, grip.height / 2)
            compare(panel.commit_message_column_width, upper)
            mouseRelease(grip, grip.width / 2 + 5000, grip.height / 2)
            mousePress(grip, grip.width / 2, grip.height / 2)
            mouseMove(grip, grip.width / 2 - 5000, grip.height / 2)
            compare(panel.commit_message_column_width, 160)
            mouseRelease(grip, grip.width / 2 - 5000, grip.height / 2)
        }

        function test_navigation_selects_the_delivered_commit() {
            const manager = make_manager({ commits_requested: true })
            const panel = make_panel(manager)
            manager.clear_calls()
            panel.commit_navigation_request = { oid: "c2", branch: "", include_history: false }
            tryCompare(panel, "loading_commit_oid", "c2")
            compare(manager.calls[0].args, ["main", "", "", "c2", "c2", false])
            manager.commits_loading = true
            manager.commits_loading_changed()
            deliver_commits(manager, [commit("c1"), commit("c2")])
            tryCompare(panel, "selected_commit_oid", "c2")
            verify(panel.commit_focus_active)
        }

        function test_a_withdrawn_navigation_selects_nothing() {
            const manager = make_manager({ commits_requested: true })
            const panel = make_panel(manager)
            let current = true
            panel.commit_navigation_request = { oid: "c2", branch: "", is_current: () => current }
            tryCompare(panel, "loading_commit_oid", "c2")
            current = false
            deliver_commits(manager, [commit("c2")])
            tryCompare(panel, "commit_navigation_request", null)
            compare(panel.selected_commit_oid, "")
            compare(panel.pending_commit_oid, "")
        }
    }

    TestCase {
        name: "ViewerCommitDetails"
        when: windowShown

        function details_of(panel, index) {
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(index) !== null)
            return findChild(list.itemAtIndex(index), "git_log_commit_details")
        }

        function test_header_follows_the_details_request() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1"), commit("c2")])
            panel.select_commit(manager.commits[0])
            manager.details_loading = true
            manager.details_loading_changed()
            const details = details_of(panel, 0)
            compare(details.commit_header, "Loading commit details...")
            compare(details.details_text, "")
            manager.commit_details = { ok: true, oid: "c2", full_message: "late", branch_revno: "9" }
            manager.commit_details_changed()
            compare(details.commit_header, "Loading commit details...")
            manager.details_loading = false
            manager.details_loading_changed()
            manager.commit_details = { ok: true, oid: "c1", full_message: "  Fix it\n\nBody  ", branch_revno: "42" }
            manager.commit_details_changed()
            compare(details.commit_header, "Commit: c1, Branch RevNo: 42")
            compare(details.details_text, "* Fix it\n\nBody")
            verify(details.height > 0)
        }

        // A row's details are made when it expands and dropped when it collapses; the rows around it never
        // make theirs.
        function test_only_the_expanded_row_makes_its_details() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1"), commit("c2")])
            const message_of = index => findChild(details_of(panel, index), "git_log_commit_message_text_edit")
            compare(message_of(0), null)
            compare(message_of(1), null)
            panel.select_commit(manager.commits[0])
            verify(message_of(0) !== null)
            compare(message_of(0).text, "* subject c1")
            compare(message_of(1), null)
            compare(details_of(panel, 1).height, 0)
            panel.select_commit(manager.commits[0])
            compare(panel.selected_commit_oid, "")
            compare(details_of(panel, 0).height, 0)
            tryVerify(() => message_of(0) === null)
        }

        // The expanded row, details included, is framed by a line in the separator colour on all four sides;
        // a collapsed row is not.
        function test_the_expanded_row_is_framed() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1"), commit("c2")])
            panel.select_commit(manager.commits[0])
            manager.commit_details = { ok: true, oid: "c1", full_message: "Fix it\n\nBody", branch_revno: "4" }
            manager.commit_details_changed()
            const list = findChild(panel, "git_log_commit_list")
            tryVerify(() => list.itemAtIndex(1) !== null && details_of(panel, 0).height > 0)
            const expanded = list.itemAtIndex(0)
            const frame = findChild(expanded, "git_log_commit_frame")
            verify(frame.visible)
            tryVerify(() => expanded.height > panel.row_height)
            compare([frame.x, frame.y, frame.width, frame.height], [0, 0, expanded.width, expanded.height])
            compare(frame.border.width, panel.physical_pixel)
            verify(Qt.colorEqual(frame.border.color, QVX_Globals.separator_line))
            verify(Qt.colorEqual(frame.color, "transparent"))
            verify(frame.z > 0)
            verify(!findChild(list.itemAtIndex(1), "git_log_commit_frame").visible)
        }

        function test_failed_details_show_the_subject() {
            const manager = make_manager()
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1")])
            panel.select_commit(manager.commits[0])
            const details = details_of(panel, 0)
            compare(details.commit_header, "Commit: c1")
            compare(details.details_text, "* subject c1")
        }

        function test_the_working_tree_row_has_no_details_and_no_sha_to_copy() {
            const manager = make_manager()
            const panel = make_panel(manager)
            const working_tree = commit("__sorvane_working_tree__", { is_working_tree: true, subject: "Working tree changes" })
            deliver_commits(manager, [working_tree])
            panel.select_commit(manager.commits[0])
            compare(details_of(panel, 0).height, 0)
            const list = findChild(panel, "git_log_commit_list")
            panel.open_commit_context_menu(manager.commits[0], list.itemAtIndex(0), 10, 10)
            const menu = findChild(panel, "git_log_commit_context_menu")
            tryCompare(menu, "opened", true)
            compare(menu.actionAt(0).text, "Copy SHA")
            verify(!menu.actionAt(0).enabled)
            compare(menu.count, 1)
            compare(manager.call_count("request_commit_remote_containment"), 0)
            menu.close()
        }

        // The commit menus are made at their first opening, the resume action with its menu, and serve every
        // later opening.
        function test_the_commit_menus_are_made_when_they_first_open() {
            const manager = make_manager({ commit_details: { ok: true, oid: "c1", full_message: "S\nSorvane-Session: 1" } })
            const panel = make_panel(manager)
            deliver_commits(manager, [commit("c1")])
            compare(findChild(panel, "git_log_commit_context_menu"), null)
            compare(findChild(panel, "git_log_commit_message_context_menu"), null)
            panel.dismiss_context_menus()

            const list = findChild(panel, "git_log_commit_list")
            panel.open_commit_context_menu(manager.commits[0], list.itemAtIndex(0), 10, 10)
            const menu = findChild(panel, "git_log_commit_context_menu")
            tryCompare(menu, "opened", true)
            compare([0, 1].map(index => menu.actionAt(index).text), ["Copy SHA", "Resume Session"])
            panel.open_commit_context_menu(manager.commits[0], list.itemAtIndex(0), 10, 10)
            tryCompare(menu, "visible", false)
            panel.open_commit_context_menu(manager.commits[0], list.itemAtIndex(0), 10, 10)
            tryCompare(menu, "opened", true)
            compare(findChild(panel, "git_log_commit_context_menu"), menu)
            compare(menu.count, 2)
            panel.dismiss_context_menus()
            tryCompare(menu, "visible", false)

            const message = createTemporaryObject(message_component, panel, { text: "subject c1" })
            message.selectAll()
            panel.open_commit_message_context_menu(message, 5, 5)
            const message_menu = findChild(panel, "git_log_commit_message_context_menu")
            tryCompare(message_menu, "opened", true)
            compare(message_menu.actionAt(0).text, "Copy")
            verify(message_menu.actionAt(0).enabled)
            panel.dismiss_context_menus()
            tryCompare(message_menu, "visible", false)
        }
    }

    TestCase {
        name: "ViewerResumeOffers"
        when: windowShown

        function test_trailer_data() {
            return [
                { tag: "on the third line", message: "Subject\n\nSorvane-Session: 42", found: true },
                { tag: "lower case with a space before the colon", message: "Subject\nsorvane-session : 1", found: true },
                { tag: "not at a line start", message: "Subject\nsee Sorvane-Session: 1", found: false },
                { tag: "no colon", message: "Subject\nSorvane-Session 1", found: false }
            ]
        }

        function test_trailer(data) {
            const manager = make_manager({ commit_details: { ok: true, oid: "c1", full_message: data.message } })
            const panel = make_panel(manager)
            compare(panel.session_resume_offer("c1").has_trailer, data.found)
            compare(panel.session_resume_offer("c9").has_trailer, false)
        }

        function test_without_a_session_manager_nothing_is_asked() {
            const manager = make_manager({ commit_details: { ok: true, oid: "c1", full_message: "S\nSorvane-Session: 1" } })
            const panel = make_panel(manager)
            panel.request_session_resume_offer("c1")
            compare(Object.keys(panel.session_resume_offers).length, 0)
            const offer = panel.session_resume_offer("c1")
            compare(offer.available, false)
            compare(offer.detail, "Open this commit in Sorvane to resume its session.")
        }

        function test_two_asks_make_one_request_and_one_follow_up() {
            const manager = make_manager()
            const sessions = make_session_manager()
            const panel = make_panel(manager, { session_manager: sessions })
            panel.request_session_resume_offer("c1")
            panel.request_session_resume_offer("c1")
            compare(sessions.offer_requests, [["/work/repo", "c1"]])
            sessions.commit_session_resume_offer_ready("offer-1", { available: true, detail: "Ready." })
            compare(panel.session_resume_offer("c1").available, true)
            compare(sessions.offer_requests.length, 2)
            panel.request_session_resume_offer("__sorvane_working_tree__")
            compare(sessions.offer_requests.length, 2)
        }

        function test_an_answer_for_another_repository_is_dropped() {
            const manager = make_manager()
            const sessions = make_session_manager()
            const panel = make_panel(manager, { session_manager: sessions })
            panel.request_session_resume_offer("c1")
            manager.repo_path = "/work/other"
            manager.scope_changed()
            sessions.commit_session_resume_offer_ready("offer-1", { available: true })
            compare(panel.session_resume_offers["c1"], undefined)
            compare(Object.keys(panel.session_resume_queries).length, 0)
        }

        function test_a_submitted_resume_disables_the_offer_until_it_finishes() {
            const manager = make_manager()
            const sessions = make_session_manager()
            const panel = make_panel(manager, { session_manager: sessions })
            panel.request_session_resume_offer("c1")
            sessions.commit_session_resume_offer_ready("offer-1", { available: true })
            panel.resume_commit_session("c1")
            compare(sessions.resumes, [["/work/repo", "c1"]])
            compare(panel.session_resume_offer("c1").available, false)
            compare(panel.session_resume_offer("c1").detail, "Resume is already in progress.")
            sessions.session_creation_finished("sub-1", { ok: false, status: "already_open" })
            compare(panel.last_error, "")
            compare(sessions.offer_requests.length, 2)
        }
    }
}
