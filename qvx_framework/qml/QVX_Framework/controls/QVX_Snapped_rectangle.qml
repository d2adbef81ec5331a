import QVX_Chrome 1.0 as Chrome

// The chrome's device-pixel-snapped rectangle under the framework's name, so controls need not import the chrome.
Chrome.QVX_Snapped_rectangle {
}
