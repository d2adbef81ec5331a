import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"

Item {
    id: root
    width: 800
    height: 600

    Component { id: node_component; QVX_ML_SplitLayout { objectName: "node"; width: 400; height: 200 } }
    Component { id: plain_component; Item {} }
    Component { id: panel_component; QVX_Middle_Panel {} }
    Component { id: stack_component; Tab_stack_stand_in {} }
    // Titled and closeable, but with no way to be asked to close.
    Component { id: bare_titled_component; Item { property string title: "bare"; property bool tab_closeable: true } }
    Component { id: signal_spy; SignalSpy {} }

    TestCase {
        id: test
        name: "split_tabs"
        when: windowShown

        function make_node(children) {
            const node = createTemporaryObject(node_component, root)
            const items = children.map(entry => {
                const item = createTemporaryObject(entry.component, node, entry.properties || {})
                node.add(item, 1, false, item.logical_visible === undefined ? true : item.logical_visible)
                return item
            })
            return { node: node, items: items }
        }

        function strip_of(node) {
            return Array.prototype.find.call(node.children, child => child.is_layout_internal !== undefined
                                             && child.left_item_index === undefined)
        }

        function tabs_of(node) {
            return Array.prototype.filter.call(strip_of(node).children, child => child.tab_item !== undefined)
                    .sort((a, b) => a.index - b.index)
        }

        function button_of(tab) {
            return tab.children[0]
        }

        function menu_of(node) {
            return node.made_tab_context_menu()
        }

        function child_named(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === name)
                    return item.children[i]
                const found = child_named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_a_titled_panel_gets_its_tab_at_its_corner() {
            const made = make_node([{ component: plain_component },
                                    { component: panel_component, properties: { title: "Second" } }])
            const node = made.node
            const panel = made.items[1]
            compare(node.tab_count, 2)
            compare(node.titled_tab_count, 1)
            const strip = strip_of(node)
            compare(strip.visible, true)
            verify(strip.z > panel.z && strip.z > node.splitters[0].z, "the strip is not above the children")
            compare(strip.width, node.width)
            const tabs = tabs_of(node)
            compare(tabs.length, 2)
            compare(tabs[0].visible, false)
            compare(tabs[0].width, 0)
            compare(tabs[0].height, 0)

            const tab = tabs[1]
            const button = button_of(tab)
            verify(tab.tab_item === panel)
            compare(tab.x, 200)
            compare(tab.y, 0)
            compare(panel.x, 200)
            verify(button.implicitWidth > 0 && button.implicitHeight > 0)
            compare(tab.width, button.implicitWidth)
            compare(tab.height, button.implicitHeight)
            compare(button.title, "Second")
            compare(button.selected, true)
            compare(button.closeable, false)
            verify(Qt.colorEqual(button.tab_tint, "transparent"))
            compare(button.tab_icon_source.toString(), "")
        }

        function test_tabs_show_the_childs_tint_and_icon() {
            const icon = "qrc:/rc/brannoway_logo.png"
            const made = make_node([{ component: panel_component,
                                      properties: { title: "Tinted", tab_tint: "#ff0000", tab_icon_source: icon } }])
            const button = button_of(tabs_of(made.node)[0])
            verify(Qt.colorEqual(button.tab_tint, "#ff0000"))
            compare(button.tab_icon_source.toString(), icon)
        }

        function test_stacks_and_nested_nodes_get_no_strip() {
            const made = make_node([{ component: stack_component }, { component: node_component }])
            const node = made.node
            compare(node.tab_count, 2)
            compare(node.titled_tab_count, 0)
            compare(strip_of(node).visible, false)
            tabs_of(node).forEach(tab => compare(tab.has_title, false))
        }

        function test_close_reaches_only_a_closeable_child() {
            const made = make_node([{ component: panel_component, properties: { title: "Closeable", tab_closeable: true } },
                                    { component: panel_component, properties: { title: "Fixed" } },
                                    { component: bare_titled_component }])
            const tabs = tabs_of(made.node)
            const closes = made.items.slice(0, 2).map(panel => createTemporaryObject(signal_spy, test,
                                                        { target: panel, signalName: "tab_close_requested" }))
            const close_button = child_named(button_of(tabs[0]), "tab_close_button")
            compare(close_button.visible, true)
            mouseClick(close_button, close_button.width / 2, close_button.height / 2)
            compare(closes[0].count, 1)

            compare(child_named(button_of(tabs[1]), "tab_close_button").visible, false)
            tabs[1].request_close(button_of(tabs[1]))
            compare(closes[1].count, 0)
            // Closeable but without a close request: nothing to call, and nothing fails.
            compare(tabs[2].tab_closeable, true)
            tabs[2].request_close(button_of(tabs[2]))
        }

        function test_the_menu_opens_only_for_a_child_with_actions() {
            const made = make_node([{ component: panel_component, properties: { title: "With menu" } },
                                    { component: panel_component, properties: { title: "Without" } }])
            const node = made.node
            const asked = []
            made.items[0].tab_context_menu_actions_provider = function (context) {
                asked.push(context.panel)
                return [{ action_id: "close", text: "Close" }]
            }
            const tabs = tabs_of(node)

            mouseClick(button_of(tabs[1]), 5, 5, Qt.RightButton)
            const menu = menu_of(node)
            compare(menu.visible, false)

            const opened = createTemporaryObject(signal_spy, test, { target: menu, signalName: "opened" })
            mouseClick(button_of(tabs[0]), 5, 5, Qt.RightButton)
            opened.wait(5000)
            compare(asked.length, 1)
            verify(asked[0] === made.items[0])
            compare(menu.count, 1)
            compare(menu.itemAt(0).text, "Close")
            menu.close()
        }

        function test_tabs_follow_their_children() {
            const made = make_node([{ component: panel_component, properties: { title: "A" } },
                                    { component: panel_component, properties: { title: "B" } }])
            const node = made.node
            const tabs = tabs_of(node)
            node.reorder_items([made.items[1], made.items[0]])
            const reordered = tabs_of(node)
            verify(reordered[0] === tabs[0] && reordered[1] === tabs[1], "the delegates were recreated")
            compare(button_of(reordered[0]).title, "B")
            compare(reordered[1].x, 200)

            // A hidden child keeps its tab where it was last laid out.
            made.items[0].layout_available = false
            compare(made.items[0].width, 0)
            compare(reordered[1].x, 200)
            compare(reordered[1].visible, true)
            compare(reordered[0].x, 0)
        }
    }
}
