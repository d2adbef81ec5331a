import QtQuick
import QtTest
import QVX_Chrome.Private 1.0

// Run at a device pixel ratio of 2.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: parent_component
        Item {
            property alias snapped: snapped
            x: 10.3
            y: 5.5
            width: 100.3
            height: 20.2
            QVX_DevicePixelGeometryItem { id: snapped }
        }
    }

    Component {
        id: mirror_component
        Scale { xScale: -1 }
    }

    TestCase {
        name: "device_pixel_geometry_item"
        when: windowShown

        function make_parent(properties) {
            const holder = createTemporaryObject(parent_component, root, properties || {})
            verify(holder)
            return holder
        }

        function test_corner_and_size_land_on_physical_pixels() {
            const snapped = make_parent().snapped
            compare(snapped.device_pixel_ratio, 2)
            verify(snapped.snapping_active)
            fuzzyCompare(snapped.x, 0.2, 1e-9)
            fuzzyCompare(snapped.y, 0, 1e-9)
            fuzzyCompare(snapped.width, 100.5, 1e-9)
            fuzzyCompare(snapped.height, 20.0, 1e-9)
        }

        function test_a_scaled_parent_divides_the_offset_by_its_scale() {
            const holder = make_parent({ scale: 2, transformOrigin: Item.TopLeft })
            // The change of transform origin alone is seen by the queued second pass.
            tryVerify(function() { return Math.abs(holder.snapped.x - (10.5 - 10.3) / 2) < 1e-9 }, 5000)
            fuzzyCompare(holder.snapped.width, 401 / 4, 1e-9)
            verify(holder.snapped.snapping_active)
        }

        function test_moving_the_parent_snaps_again() {
            const holder = make_parent()
            holder.x = 20.1
            fuzzyCompare(holder.snapped.x, 20.0 - 20.1, 1e-9)
            holder.width = 50.2
            fuzzyCompare(holder.snapped.width, 50.0, 1e-9)
        }

        function test_rotated_or_mirrored_parents_are_covered_without_snapping() {
            const rotated = make_parent({ rotation: 30 })
            compare(rotated.snapped.x, 0)
            compare(rotated.snapped.y, 0)
            compare(rotated.snapped.width, 100.3)
            verify(!rotated.snapped.snapping_active)

            const mirrored = make_parent()
            verify(mirrored.snapped.snapping_active)
            mirrored.transform = [createTemporaryObject(mirror_component, root)]
            tryCompare(mirrored.snapped, "snapping_active", false)
            compare(mirrored.snapped.x, 0)
            compare(mirrored.snapped.height, 20.2)
        }

        function test_a_parent_without_a_positive_size_gives_size_zero() {
            const holder = make_parent({ width: -5 })
            compare(holder.snapped.width, 0)
            holder.height = -3
            compare(holder.snapped.height, 0)
        }

        function test_a_size_set_from_outside_is_corrected_at_once() {
            const snapped = make_parent().snapped
            snapped.width = 30
            fuzzyCompare(snapped.width, 100.5, 1e-9)
        }
    }
}
