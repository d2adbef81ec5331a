import QtQuick
import QtTest
import QVX_Framework 1.0
import "qrc:/qvx_framework/qml/QVX_Framework/layout" as LayoutParts

// The split layout tests' case: the components their nodes, children and stand-ins are made from, and the
// checks they share. Objects that need a parent are made in host.
TestCase {
    property Item host: null

    when: windowShown

    readonly property Component node_component: Component {
        QVX_ML_SplitLayout { objectName: "node"; width: 400; height: 200 }
    }
    readonly property Component plain_component: Component { Item {} }
    readonly property Component panel_component: Component { QVX_Middle_Panel {} }
    readonly property Component stack_component: Component { Tab_stack_stand_in {} }
    readonly property Component real_stack_component: Component { LayoutParts.QVX_ML_TabStack {} }
    readonly property Component root_component: Component { Layout_root_stand_in {} }
    readonly property Component delegate_component: Component { Sizing_delegate_stand_in {} }
    readonly property Component signal_spy: Component { SignalSpy {} }
    readonly property Component declared_three: Component {
        QVX_ML_SplitLayout {
            width: 300
            height: 100
            Item { objectName: "first" }
            Item { objectName: "second" }
            Item { objectName: "third" }
        }
    }
    readonly property Component declared_guarded: Component {
        QVX_ML_SplitLayout {
            objectName: "leaf"
            requires_layout_mutation_guard: true
            width: 300
            height: 100
            Item { objectName: "declared" }
        }
    }

    function init() {
        quick_test_support.clear_logged_texts()
    }

    // What components wrote through the QML logger since the test began, oldest first, without the
    // log line's time, level and source mark.
    function logged() {
        const mark = "[qml_app] "
        return quick_test_support.logged_texts().filter(line => line.indexOf(mark) >= 0)
                .map(line => line.slice(line.indexOf(mark) + mark.length))
    }

    function make_node(properties) {
        return createTemporaryObject(node_component, host, properties || {})
    }

    // Children are made visual children of the node first, as the layout tree does.
    function add_child(node, component, factor, to_front) {
        const child = createTemporaryObject(component, node)
        node.add(child, factor, to_front)
        return child
    }

    function make_filled_node(count, properties) {
        const node = make_node(properties)
        const children = []
        for (let i = 0; i < count; ++i)
            children.push(add_child(node, plain_component, 1))
        return { node: node, children: children }
    }

    function near(actual, expected, what) {
        verify(Math.abs(actual - expected) < 1e-9, what + ": " + actual + " is not " + expected)
    }

    function near_list(actual, expected, what) {
        compare(actual.length, expected.length, what + " count")
        for (let i = 0; i < expected.length; ++i)
            near(actual[i], expected[i], what + " " + i)
    }

    function expect_error(call, text) {
        let message = null
        try {
            call()
        } catch (error) {
            message = error.message
        }
        compare(message, text)
    }

    // Items compare by identity: two distinct items with equal properties are not the same child.
    function same_items(actual, expected, what) {
        const actual_list = Array.prototype.slice.call(actual)
        compare(actual_list.length, expected.length, what + " count")
        expected.forEach((item, i) => verify(actual_list[i] === item, what + " " + i))
    }

    function splitter_state(splitter) {
        return { visible: splitter.visible, left: splitter.left_item_index, right: splitter.right_item_index }
    }
}
