// viewport W H X Y RATIO [FW FH]: the pixel-aligned interior of an item of size W × H at scene position
// (X, Y), the viewport to request with the surface item's limit of 8192, and the displayed viewport of an
// FW × FH framebuffer frame, top row first (without one, of the frame the request asks for). "nan" and "inf"
// are numbers here.
// {"interior":{…},"requested":{…},"displayed":{…}}, rectangles as [x,y,w,h].

#include "probe_commands.h"
#include "probe_output.h"

#include "remote/surface_viewport.h"

#include <QJsonArray>

#include <cstdlib>
#include <optional>

namespace qvx::remote_probe {

namespace {

// Passed for both axes below, so width and height are capped alike and width_fits and height_fits
// are judged against the same bound.
constexpr int requested_limit = 8192;

// Parses the whole text or nothing. strtod leaves end behind the last character it used: for "1.5"
// that is the closing NUL, for "1.5x" it is the 'x', and for "" or "abc" it is the start of the
// text.
std::optional<double> number_of(const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The first test catches a text without any number, which strtod reports as 0; the second
    // catches trailing characters.
    if (end == text || *end != '\0')
        return std::nullopt;
    return value;
}

QJsonArray rect_json(const QRectF& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// The casts pick QJsonValue's 64-bit integer constructor for the device coordinates, so they are
// written as whole numbers.
QJsonObject interior_json(const Pixel_aligned_interior& interior)
{
    return {{QStringLiteral("device_left"), qint64(interior.device_left)},
            {QStringLiteral("device_top"), qint64(interior.device_top)},
            {QStringLiteral("device_right"), qint64(interior.device_right)},
            {QStringLiteral("device_bottom"), qint64(interior.device_bottom)},
            {QStringLiteral("device_width"), qint64(interior.device_width)},
            {QStringLiteral("device_height"), qint64(interior.device_height)},
            {QStringLiteral("offset_x"), interior.offset_x},
            {QStringLiteral("offset_y"), interior.offset_y},
            {QStringLiteral("logical_width"), interior.logical_width},
            {QStringLiteral("logical_height"), interior.logical_height}};
}

}

int run_viewport_command(int argc, char** argv)
{
    // Slots without an argument stay empty. The loop stops at seven, so a longer command line
    // cannot write past the array and is refused by its count below.
    std::optional<double> numbers[7];
    for (int i = 0; i < argc && i < 7; ++i)
        numbers[i] = number_of(argv[i]);
    const bool framed = argc == 7;
    // Exactly five or seven arguments pass; six, a frame width without its height, is refused.
    // Slots 5 and 6 are looked at only when framed, since they are empty in the short form.
    if ((argc != 5 && argc != 7) || !numbers[0] || !numbers[1] || !numbers[2] || !numbers[3] || !numbers[4] ||
        (framed && (!numbers[5] || !numbers[6])))
        return fail(QStringLiteral("usage: remote_probe viewport W H X Y RATIO [FW FH]"));
    const QSizeF size(*numbers[0], *numbers[1]);
    const QPointF position(*numbers[2], *numbers[3]);
    // Narrowed once, so both computations get the identical float.
    const auto ratio = float(*numbers[4]);
    const Pixel_aligned_requested_viewport requested =
        compute_pixel_aligned_requested_viewport(size, position, ratio, requested_limit, requested_limit);
    // The conversion to int drops a fraction: an FW of "100.9" gives 100.
    const int frame_width = framed ? int(*numbers[5]) : requested.pixel_width;
    const int frame_height = framed ? int(*numbers[6]) : requested.pixel_height;
    // Takes the same size, position and ratio as the request, so that the printed interior and
    // target rectangle describe one item.
    const Pixel_aligned_displayed_viewport displayed = compute_pixel_aligned_displayed_viewport(
        size, position, ratio, frame_width, frame_height, Surface_row_order::top_first);
    print_json(
        {{QStringLiteral("interior"), interior_json(requested.interior)},
         {QStringLiteral("requested"),
          QJsonObject{{QStringLiteral("logical_width"), requested.logical_width},
                      {QStringLiteral("logical_height"), requested.logical_height},
                      {QStringLiteral("pixel_width"), requested.pixel_width},
                      {QStringLiteral("pixel_height"), requested.pixel_height},
                      {QStringLiteral("width_fits"), requested.width_fits},
                      {QStringLiteral("height_fits"), requested.height_fits}}},
         {QStringLiteral("displayed"),
          QJsonObject{{QStringLiteral("target_rect"), rect_json(displayed.target_rect)},
                      {QStringLiteral("source_rect"), rect_json(displayed.source_rect)},
                      {QStringLiteral("texture_source_rect"), rect_json(displayed.texture_source_rect)},
                      {QStringLiteral("displayed_width"), qint64(displayed.displayed_width)},
                      {QStringLiteral("displayed_height"), qint64(displayed.displayed_height)},
                      {QStringLiteral("empty"), displayed.empty}}}});
    return 0;
}

}
