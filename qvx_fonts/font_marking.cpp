/*
 * Marks the names inside a font and returns the rebuilt file with its new family name. The bytes
 * are split into tables, the name table into records, and the chosen records are decoded, extended
 * and encoded again before both layers are written back. A step that fails ends the work with a
 * result holding only the error. The family is read from the records after marking, so it agrees
 * with the names in the returned data.
 */
#include "qvx_fonts/font_marking.h"

#include "qvx_fonts/name_table.h"
#include "qvx_fonts/sfnt_file.h"

#include <optional>

namespace qvx_fonts {
namespace {

constexpr unsigned short family_id = 1;
constexpr unsigned short full_name_id = 4;
constexpr unsigned short postscript_name_id = 6;
constexpr unsigned short typographic_family_id = 16;
constexpr unsigned short windows_platform = 3;

Marked_font failure(const QString& error)
{
    Marked_font result;
    result.error = error;
    return result;
}

bool is_marked_name(unsigned short name_id)
{
    return name_id == family_id || name_id == full_name_id || name_id == postscript_name_id ||
           name_id == typographic_family_id;
}

// "Mono-Bold" as PostScript name becomes "Mono-Bold-QVX", since such names may hold neither spaces
// nor parentheses; an override for ID 6 is ignored. Family "Mono" becomes "Mono (qvx)", or "Other
// (qvx)" with the override "Other".
QString marked_value(unsigned short name_id, const QString& text,
                     const QMap<unsigned short, QString>& overrides)
{
    if (name_id == postscript_name_id)
        return text + QStringLiteral("-QVX");
    return overrides.value(name_id, text) + QStringLiteral(" (qvx)");
}

// Rewrites the family, full, PostScript and typographic family names; the number of rewritten records,
// or none with the reason in *error.
std::optional<int> mark_records(QList<Name_record>& records, const QMap<unsigned short, QString>& overrides,
                                QString* error)
{
    int changed = 0;
    for (Name_record& record : records) {
        // This test comes before decoding, so a record with another ID is kept byte for byte even
        // if its text is unreadable.
        if (!is_marked_name(record.name_id))
            continue;
        QString text;
        if (!decode_name(record, &text)) {
            *error = QStringLiteral("Name ID %1 on platform %2 is not decodable.")
                         .arg(record.name_id)
                         .arg(record.platform_id);
            // One unreadable record fails the whole font, as skipping it would leave an unmarked
            // name behind. Earlier records are already changed by then; the caller drops the list.
            return std::nullopt;
        }
        QByteArray bytes;
        if (!encode_name(record.platform_id, marked_value(record.name_id, text, overrides), &bytes)) {
            *error = QStringLiteral("Name ID %1 cannot be encoded for platform %2.")
                         .arg(record.name_id)
                         .arg(record.platform_id);
            return std::nullopt;
        }
        record.value = bytes;
        ++changed;
    }
    return changed;
}

// An empty platform accepts every platform. Records that cannot be decoded are passed over.
std::optional<QString> first_family(const QList<Name_record>& records, unsigned short name_id,
                                    std::optional<unsigned short> platform)
{
    for (const Name_record& record : records) {
        if (record.name_id != name_id || (platform && record.platform_id != *platform))
            continue;
        QString text;
        if (decode_name(record, &text))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> marked_family(const QList<Name_record>& records)
{
    // The name ID outweighs the platform: a typographic family on the Macintosh platform wins over
    // a plain family on Windows.
    for (unsigned short name_id : {typographic_family_id, family_id}) {
        if (auto family = first_family(records, name_id, windows_platform))
            return family;
        if (auto family = first_family(records, name_id, std::nullopt))
            return family;
    }
    return std::nullopt;
}

}

Marked_font mark_font_family(const QByteArray& font, const QMap<unsigned short, QString>& overrides)
{
    QString error;
    Sfnt_font sfnt;
    if (!read_sfnt_font(font, &sfnt, &error))
        return failure(error);
    // Points into sfnt.tables, so the list must not grow or shrink before the new data is stored
    // through it.
    Sfnt_table* name_table = nullptr;
    for (Sfnt_table& table : sfnt.tables) {
        if (table.tag == "name") {
            name_table = &table;
            break;
        }
    }
    if (!name_table)
        return failure(QStringLiteral("The font has no name table."));

    QList<Name_record> records;
    if (!read_name_records(name_table->data, &records, &error))
        return failure(error);
    const std::optional<int> changed = mark_records(records, overrides, &error);
    if (!changed)
        return failure(error);
    if (*changed == 0)
        return failure(QStringLiteral("The font declares no family name to mark."));
    // Still possible after a successful marking, when only full or PostScript names were present.
    const std::optional<QString> family = marked_family(records);
    if (!family)
        return failure(QStringLiteral("The marked font has no readable family name."));

    // The table's offset and length keep their old values; write_sfnt_font() works from the data
    // alone.
    name_table->data = build_name_table(records);
    Marked_font result;
    result.data = write_sfnt_font(sfnt);
    result.family = *family;
    return result;
}

}
