/*
 * Forwards each getter to the process-wide result of qvx_framework_font_families(), so whichever
 * getter runs first triggers the registration of all the fonts.
 */
#include "qvx_fonts/qvx_font_families.h"

#include "qvx_fonts/framework_font_families.h"

// Returns a QString by value, so the caller holds its own copy and not a reference into the shared
// result.
QString QVX_Font_families::zerva() const
{
    return qvx_framework_font_families().zerva;
}

QString QVX_Font_families::zerva_medium() const
{
    return qvx_framework_font_families().zerva_medium;
}

QString QVX_Font_families::mono() const
{
    return qvx_framework_font_families().mono;
}

QString QVX_Font_families::fa7_regular() const
{
    return qvx_framework_font_families().fa7_regular;
}

QString QVX_Font_families::fa7_solid() const
{
    return qvx_framework_font_families().fa7_solid;
}

QString QVX_Font_families::fa7_brands() const
{
    return qvx_framework_font_families().fa7_brands;
}

QString QVX_Font_families::symbols() const
{
    return qvx_framework_font_families().symbols;
}

QString QVX_Font_families::jetbrains_mono() const
{
    return qvx_framework_font_families().jetbrains_mono;
}
