import QtQuick
import QtTest
import QVX_Framework 1.0

TestCase {
    id: test
    name: "side_column_policy_types"

    function test_the_default_policy_is_creatable_and_commits() {
        const policy = Qt.createQmlObject("import QVX_Framework 1.0; QVX_DefaultSideColumnLayoutPolicy {}", test)
        compare(policy.minimum_width, 190)
        compare(policy.preferred_width, 310)
        compare(policy.committed_width, 0)
        verify(policy.commit_target(1101, 2, 2))
        compare(policy.committed_width, 299)
        policy.destroy()
    }

    function test_the_base_must_be_injected() {
        let message = ""
        try {
            Qt.createQmlObject("import QVX_Framework 1.0; QVX_SideColumnLayoutPolicy {}", test)
        } catch (error) {
            message = error.qmlErrors.map(e => e.message).join("\n")
        }
        verify(message.indexOf("A product-owned side-column layout policy must be injected.") >= 0, message)
    }
}
