#pragma once

#include <QString>

// The family names under which the framework's fonts were registered, empty where a font failed; error
// joins every failure with "; ".
struct QVX_Framework_font_families {
    QString zerva;
    QString zerva_medium;
    QString mono;
    QString fa7_regular;
    QString fa7_solid;
    QString fa7_brands;
    QString symbols;
    QString jetbrains_mono;
    QString fira_code;
    QString error;
};

// Registers the framework's fonts on the first call and keeps the outcome for the life of the process.
// Needs the QGuiApplication to exist by then.
const QVX_Framework_font_families& qvx_framework_font_families();
