import QtQuick
import "internal" as Internal

// The diff view for looking only: no editing, no merge actions.
Internal.SorvaneDiffView {
    viewer_mode: true
    left_merge_enabled: false
    right_merge_enabled: false
}
