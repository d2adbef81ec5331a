import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0

Item {
    id: root
    width: 400
    height: 300

    Component { id: item_component; QVX_Remote_surface_item { width: 200; height: 100 } }
    Component { id: session_component; Scripted_remote_surface_session {} }
    Component { id: capture_component; Log_capture {} }
    Component { id: signal_spy; SignalSpy {} }
    // What QML sees of the item through bindings, so that every value also proves its change notification.
    Component {
        id: mirror_component
        QtObject {
            required property Item item
            readonly property bool has_session: item.has_session
            readonly property int surface_state: item.surface_state
            readonly property bool is_dead: item.is_dead
            readonly property bool is_host_ended: item.is_host_ended
            readonly property int disconnect_reason: item.disconnect_reason
        }
    }

    TestCase {
        name: "remote_surface_item"
        when: windowShown

        function make_item() {
            return createTemporaryObject(item_component, root)
        }

        function make_session() {
            return createTemporaryObject(session_component, root)
        }

        // Pointer input lands on the frame on screen: bound, with a frame as large as the item.
        function bind_with_frame(item, session) {
            item.bind_session(session)
            session.show_frame(item.width, item.height)
            tryVerify(() => item.viewport_frame_ready, 5000, "the frame is on screen")
        }

        function expect_state(mirror, expected, step) {
            compare(mirror.has_session, expected.has_session, step + ": has_session")
            compare(mirror.surface_state, expected.state, step + ": surface_state")
            compare(mirror.is_dead, expected.state === QVX_Remote_surface_item.Surface_state.dead, step + ": is_dead")
            compare(mirror.is_host_ended, expected.host_ended, step + ": is_host_ended")
            compare(mirror.disconnect_reason, expected.reason, step + ": disconnect_reason")
        }

        function test_states_follow_the_session() {
            const item = make_item()
            const session = make_session()
            const mirror = createTemporaryObject(mirror_component, root, { item: item })
            const none = QVX_Remote_surface_item.Surface_state.no_session
            const active = QVX_Remote_surface_item.Surface_state.active
            const dead = QVX_Remote_surface_item.Surface_state.dead
            const host_ended = QVX_Remote_surface_item.Disconnect_reason_qml.host_ended
            const closed = QVX_Remote_surface_item.Disconnect_reason_qml.closed
            const steps = [
                { step: "start", act: () => {}, state: none, host_ended: false, reason: closed, has_session: false },
                { step: "bound", act: () => item.bind_session(session), state: active, host_ended: false,
                  reason: closed, has_session: true },
                { step: "host ended", act: () => session.end(0), state: dead, host_ended: true, reason: host_ended,
                  has_session: true },
                { step: "surface created again", act: () => session.create_surface(), state: active,
                  host_ended: false, reason: closed, has_session: true },
                { step: "connection lost", act: () => session.set_connected(false), state: dead, host_ended: false,
                  reason: closed, has_session: true },
                // Already dead: only the reason changes, and QML still hears of it.
                { step: "host ended while dead", act: () => session.end(0), state: dead, host_ended: true,
                  reason: host_ended, has_session: true },
                { step: "reconnected", act: () => session.set_connected(true), state: active, host_ended: false,
                  reason: closed, has_session: true },
                { step: "closed", act: () => session.end(1), state: dead, host_ended: false, reason: closed,
                  has_session: true },
                { step: "host ended after close", act: () => session.end(0), state: dead, host_ended: true,
                  reason: host_ended, has_session: true },
                { step: "unbound", act: () => item.unbind_session(), state: none, host_ended: false, reason: closed,
                  has_session: false },
                // An unbound session no longer reaches the item.
                { step: "ended after unbinding", act: () => session.end(0), state: none, host_ended: false,
                  reason: closed, has_session: false },
            ]
            for (const entry of steps) {
                entry.act()
                expect_state(mirror, entry, entry.step)
            }
        }

        function test_binding_an_unconnected_session_is_active_until_it_ends() {
            const item = make_item()
            const session = make_session()
            session.set_connected(false)
            item.bind_session(session)
            compare(item.surface_state, QVX_Remote_surface_item.Surface_state.active)
            session.end(0)
            verify(item.is_host_ended)
        }

        function test_rebinding() {
            const item = make_item()
            const first = make_session()
            const second = make_session()
            const spy = createTemporaryObject(signal_spy, root, { target: item, signalName: "session_changed" })
            item.bind_session(first)
            compare(spy.count, 1)
            item.bind_session(first)
            compare(spy.count, 1, "the same session again changes nothing")
            first.end(0)
            verify(item.is_host_ended)
            item.bind_session(second)
            compare(spy.count, 3, "unbinding the first and binding the second")
            compare(item.surface_state, QVX_Remote_surface_item.Surface_state.active)
            compare(item.disconnect_reason, QVX_Remote_surface_item.Disconnect_reason_qml.closed)
            first.end(0)
            verify(!item.is_dead, "the replaced session is no longer heard")
            item.bind_session(null)
            compare(spy.count, 5, "null unbinds: once by the reset, once at the end of the binding")
            verify(!item.has_session)
            compare(item.surface_state, QVX_Remote_surface_item.Surface_state.no_session)
        }

        function test_an_incompatible_object_is_refused_and_unbinds() {
            const item = make_item()
            const session = make_session()
            const capture = createTemporaryObject(capture_component, root)
            item.bind_session(session)
            item.bind_session(capture)
            compare(capture.count_of("QVX_Remote_surface_item: bind_session received incompatible QObject "
                                     + "sorvane::test::Log_capture"), 1)
            verify(!item.has_session)
            compare(item.surface_state, QVX_Remote_surface_item.Surface_state.no_session)
            session.end(0)
            verify(!item.is_dead)
        }

        function test_a_destroyed_session_leaves_no_session() {
            const item = make_item()
            const session = session_component.createObject(root)
            item.bind_session(session)
            session.end(0)
            verify(item.is_host_ended)
            const spy = createTemporaryObject(signal_spy, root, { target: item, signalName: "surface_state_changed" })
            session.destroy()
            spy.wait(5000)
            compare(item.surface_state, QVX_Remote_surface_item.Surface_state.no_session)
            verify(!item.has_session)
            verify(!item.is_host_ended)
        }

        function test_pointer_input_reaches_a_live_session() {
            const item = make_item()
            const session = make_session()
            bind_with_frame(item, session)
            mousePress(item, 10, 20, Qt.LeftButton)
            mousePress(item, 11, 20, Qt.RightButton)
            // The test's release says that no button is held any more, so the window ends the grab as well:
            // the right button, still forwarded, is cancelled.
            mouseRelease(item, 12, 21, Qt.LeftButton)
            mouseRelease(item, 12, 21, Qt.RightButton)
            mouseClick(item, 199, 99, Qt.MiddleButton)
            mouseWheel(item, 30, 40, 0, -60)
            mouseWheel(item, 30, 40, 240, 0)
            const sent = session.sent.map(m => [m.kind, m.x, m.y, m.button, m.buttons, m.delta_x, m.delta_y])
            compare(sent, [
                ["press", 10, 20, 1, 1, undefined, undefined],
                ["press", 11, 20, 2, 3, undefined, undefined],
                ["release", 12, 21, 1, 2, undefined, undefined],
                ["cancel", undefined, undefined, undefined, undefined, undefined, undefined],
                ["press", 199, 99, 4, 4, undefined, undefined],
                ["release", 199, 99, 4, 0, undefined, undefined],
                ["scroll", 30, 40, undefined, undefined, 0, -0.5],
                ["scroll", 30, 40, undefined, undefined, 2, 0],
            ])
            verify(item.activeFocus, "a forwarded press takes the focus")
        }

        // Linux Qt names the physical keys in its events, so nothing is swapped back.
        function test_modifiers_travel_as_remote_bits() {
            const item = make_item()
            const session = make_session()
            bind_with_frame(item, session)
            const cases = [
                [Qt.NoModifier, 0], [Qt.ShiftModifier, 1], [Qt.ControlModifier, 2], [Qt.AltModifier, 4],
                [Qt.KeypadModifier, 8], [Qt.GroupSwitchModifier, 16], [Qt.MetaModifier, 32],
                [Qt.ShiftModifier | Qt.ControlModifier | Qt.MetaModifier, 35],
            ]
            for (const [modifiers, remote] of cases) {
                session.clear_sent()
                mouseWheel(item, 5, 5, 0, 120, Qt.NoButton, modifiers)
                compare(session.sent[0].modifiers, remote, "modifiers " + modifiers)
            }
        }

        function test_pointer_input_is_held_back_unless_active() {
            const cases = [
                { tag: "no session", prepare: (item, session) => {} },
                { tag: "host ended", prepare: (item, session) => { item.bind_session(session); session.end(0) } },
                { tag: "closed", prepare: (item, session) => { item.bind_session(session); session.end(1) } },
                { tag: "connection lost",
                  prepare: (item, session) => { item.bind_session(session); session.set_connected(false) } },
            ]
            for (const entry of cases) {
                const item = make_item()
                const session = make_session()
                entry.prepare(item, session)
                mouseClick(item, 10, 10, Qt.LeftButton)
                mouseWheel(item, 10, 10, 0, 120)
                compare(session.sent, [], entry.tag)
            }
        }

        function test_a_button_other_than_left_right_middle_is_not_forwarded() {
            const item = make_item()
            const session = make_session()
            bind_with_frame(item, session)
            mouseClick(item, 10, 10, Qt.BackButton)
            compare(session.sent, [])
        }

        function test_a_surface_ending_mid_press_cancels_the_pointer() {
            const item = make_item()
            const session = make_session()
            bind_with_frame(item, session)
            mousePress(item, 5, 5, Qt.LeftButton)
            session.end(0)
            mouseRelease(item, 5, 5, Qt.LeftButton)
            compare(session.sent.map(m => m.kind), ["press", "cancel"])
        }
    }
}
