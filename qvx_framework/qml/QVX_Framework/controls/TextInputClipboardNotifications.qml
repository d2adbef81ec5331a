import QVX_Chrome 1.0 as Chrome

// The chrome's clipboard-notification keeper under the name the text inputs use.
Chrome.QVX_TextInputClipboardNotifications {
}
