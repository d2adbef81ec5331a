/*
 * Reads the framework font families in a process without a GUI application, once from the C++
 * record and once through the properties of the QML-side object. Both must yield empty names, and
 * the record also gives the reason.
 */
#include "qvx_fonts/framework_font_families.h"
#include "qvx_fonts/qvx_font_families.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

// This process runs a QCoreApplication only.
TEST(Font_families_without_gui, record_holds_the_reason_and_no_family)
{
    const QVX_Framework_font_families& families = qvx_framework_font_families();
    EXPECT_EQ(families.error, "framework fonts require a QGuiApplication before the font database is used");
    for (const QString& family :
         {families.zerva, families.zerva_medium, families.mono, families.fa7_regular, families.fa7_solid,
          families.fa7_brands, families.symbols, families.jetbrains_mono, families.fira_code})
        EXPECT_EQ(family, QString());

    QVX_Font_families qml_families;
    // Streaming the property name identifies the failing one, since all of them share one
    // expectation.
    for (const char* property : {"zerva", "zerva_medium", "mono", "fa7_regular", "fa7_solid", "fa7_brands",
                                 "symbols", "jetbrains_mono"})
        EXPECT_EQ(qml_families.property(property).toString(), QString()) << property;
}

}
