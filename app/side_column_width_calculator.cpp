#include "app/side_column_width_calculator.h"

#include <algorithm>
#include <cmath>

namespace {

// The middle area keeps 480 px, and each visible side loses 11 px to its splitter and frame.
class Native_side_column_width_calculator final : public Sorvane_side_column_width_calculator {
public:
    Outcome calculate(int available_budget_px, int visible_column_count, int visible_side_count) override
    {
        double width = (available_budget_px - 480.0 - 11.0 * visible_side_count) / visible_column_count;
        width = std::min(std::max(width, 190.0), 310.0);
        return {0, static_cast<int>(std::floor(width))};
    }
};

}

std::shared_ptr<Sorvane_side_column_width_calculator> make_sorvane_side_column_width_calculator()
{
    return std::make_shared<Native_side_column_width_calculator>();
}
