/*
 * Computes one width for all side columns from the space left over, and registers the policy for
 * QML. calculate_width keeps no state, so equal requests give equal widths.
 */
#include "framework/qvx_default_side_column_layout_policy.h"

#include <QtQml>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

constexpr int narrowest_px = 190;
constexpr int widest_px = 310;
// One side's decoration: 10 px of column spacing and a 1 px separator line.
constexpr std::int64_t side_decoration_px = 11;
constexpr std::int64_t middle_minimum_px = 480;

}

QVX_Default_side_column_layout_policy::QVX_Default_side_column_layout_policy(QObject* parent)
    : QVX_Side_column_layout_policy(narrowest_px, widest_px, parent)
{
}

QVX_Side_column_layout_result
QVX_Default_side_column_layout_policy::calculate_width(const QVX_Side_column_layout_request& request)
{
    // 64 bits: an extreme budget or side count must not overflow before the clamp.
    const std::int64_t numerator = std::int64_t(request.available_budget_px) -
                                   side_decoration_px * request.visible_side_count - middle_minimum_px;
    // With no visible column the quotient is 0, which avoids a division by zero and ends at 190. A
    // budget of 1000 with two sides and two columns gives 1000 - 22 - 480 = 498, so 249 each; 700
    // gives 99, raised to 190.
    const std::int64_t quotient =
        request.visible_column_count == 0 ? 0 : numerator / request.visible_column_count;
    const std::int64_t width = std::clamp<std::int64_t>(quotient, narrowest_px, widest_px);
    return {true, int(width), QString()};
}

void qvx_register_side_column_layout_policy_qml_types()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<QVX_Default_side_column_layout_policy>("QVX_Framework", 1, 0,
                                                               "QVX_DefaultSideColumnLayoutPolicy");
        // Registered so QML can name the base as a property type, though not create it.
        qmlRegisterUncreatableType<QVX_Side_column_layout_policy>(
            "QVX_Framework", 1, 0, "QVX_SideColumnLayoutPolicy",
            QStringLiteral("A product-owned side-column layout policy must be injected."));
    });
}
