#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace qvx_fonts {

enum class Shipped_font : int {
    roboto_condensed_regular = 0,
    roboto_condensed_light = 1,
    font_awesome = 2,
    font_awesome_7_brands = 3,
    font_awesome_7_free_regular = 4,
    font_awesome_7_free_solid = 5,
    noto_sans_symbols_2 = 6,
    julia_mono = 7,
    abeezee = 8,
    ubuntu_sans_mono_derivative = 9,
    jetbrains_mono = 10,
    fira_code = 11,
};

// How one font went into the application font database: its family and id, or -1 with the error.
struct Registered_font {
    QString family;
    int font_id = -1;
    QString error;
};

// Registers a shipped font once per process (under its marked family where the table says so);
// failures are not remembered, so a later call tries again. GUI thread only.
Registered_font register_shipped_font(Shipped_font font);

// Marks font and adds it to the application font database, withdrawing it again when the database
// reports any family without the mark.
Registered_font register_marked_font(const QByteArray& font, const QMap<unsigned short, QString>& overrides);

// Makes the fonts under ":/qvx_fonts/" readable.
void initialize_resources();

}
