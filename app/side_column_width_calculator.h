/*
 * Declares the calculation of one side column's width as an abstract interface, with a factory for
 * its implementation.
 */
#pragma once

#include <memory>

// The application's side-column width formula.
class Sorvane_side_column_width_calculator {
public:
    struct Outcome {
        int status = 0; // 0 success, anything else failure
        int width = 0;
    };

    virtual ~Sorvane_side_column_width_calculator() = default;
    // With 1000 px, two columns and two sides: (1000 - 480 - 22) / 2 = 249, within the limits 190
    // and 310.
    virtual Outcome calculate(int available_budget_px, int visible_column_count, int visible_side_count) = 0;
};

std::shared_ptr<Sorvane_side_column_width_calculator> make_sorvane_side_column_width_calculator();
