import QtQuick
import QtTest
import QVX_Framework.Private 1.0

TestCase {
    name: "FontFamilies"

    function test_every_family_is_set() {
        const names = ["zerva", "zerva_medium", "mono", "fa7_regular", "fa7_solid", "fa7_brands", "symbols",
                       "jetbrains_mono"]
        for (const name of names)
            verify(QVX_FontFamilies[name].length > 0, name)
        compare(QVX_FontFamilies.mono, "Ubuntu Sans Mono derivative qvx")
        compare(QVX_FontFamilies.fa7_solid, "Font Awesome 7 Free Solid (qvx)")
    }

    function test_a_text_resolves_the_family() {
        const text = Qt.createQmlObject('import QtQuick; Text { text: "x" }', this)
        text.font.family = QVX_FontFamilies.mono
        compare(text.fontInfo.family, "Ubuntu Sans Mono derivative qvx")
        text.destroy()
    }
}
