/*
 * Passes width requests to a shared calculator and turns each way it can fail into a result with a
 * message. The first exception or non-zero status drops the pointer, so a null m_calculator is the
 * mark of a calculator that has been given up. Later requests then return before any calculation
 * is tried.
 */
#include "app/sorvane_side_column_layout_policy.h"

#include <exception>

namespace {

const QString unavailable_text = QStringLiteral("The side-column layout policy is unavailable.");

QVX_Side_column_layout_result failure(const QString& message)
{
    return {false, 0, message};
}

}

Sorvane_side_column_layout_policy::Sorvane_side_column_layout_policy(
    std::shared_ptr<Sorvane_side_column_width_calculator> calculator, const QString& unavailable_message,
    QObject* parent)
    : QVX_Side_column_layout_policy(190, 310, parent), m_calculator(std::move(calculator))
{
    if (!m_calculator)
        retire(unavailable_message.isEmpty() ? unavailable_text : unavailable_message);
}

QVX_Side_column_layout_result
Sorvane_side_column_layout_policy::calculate_width(const QVX_Side_column_layout_request& request)
{
    if (!m_calculator)
        return failure(unavailable_text);
    Sorvane_side_column_width_calculator::Outcome outcome;
    try {
        outcome = m_calculator->calculate(request.available_budget_px, request.visible_column_count,
                                          request.visible_side_count);
    } catch (const std::exception&) {
        // Only this policy's share of the calculator is released. This request reports the
        // exception; the next one gets the fixed unavailable text.
        m_calculator.reset();
        return failure(QStringLiteral("The side-column layout calculation raised an exception."));
    } catch (...) {
        m_calculator.reset();
        return failure(QStringLiteral("The side-column layout calculation raised an unknown exception."));
    }
    // The width counts only with status 0, so it is not passed on here.
    if (outcome.status != 0) {
        m_calculator.reset();
        return failure(QStringLiteral("The protected side-column layout calculation failed."));
    }
    return {true, outcome.width, QString()};
}
