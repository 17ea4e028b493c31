// An axis's move with limit switches: where it stops, from every side of a switch.
#include "model/axis_move.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace qztsim {
namespace {

constexpr SpeedParameters kParameters = {1000, 8000, 8000, 480000, 0};
constexpr double kLongAfter_s = 1000;  // every move below has ended by then

struct LimitCase {
    const char* name;
    int64_t start_pulses;
    int32_t distance_pulses;
    std::optional<int32_t> limit_pulses;
    int64_t stop_pulses;  // where the axis stands once the move has ended
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c) {
    return out << c.name;
}

const LimitCase kCases[] = {
    {"NoSwitches", 0, 100000, std::nullopt, 100000},
    {"StopsOnThePositiveSwitch", 0, 100000, 30000, 30000},
    {"StopsOnTheNegativeSwitch", 0, -100000, 30000, -30000},
    {"ShortOfTheSwitch", 0, 20000, 30000, 20000},
    {"SwitchesOnePulseOut", 0, 100, 1, 1},
    // Guards: an axis on or beyond the switch ahead of it staying where it stands, not jumping
    // back onto the switch.
    {"StartsOnThePositiveSwitch", 30000, 100, 30000, 30000},
    {"StartsBeyondThePositiveSwitch", 40000, 100, 30000, 40000},
    {"StartsBeyondTheNegativeSwitch", -40000, -100, 30000, -40000},
    // Guards: the switch behind an axis not stopping it as it moves away from it.
    {"MovesAwayFromBeyondThePositiveSwitch", 40000, -20000, 30000, 20000},
    {"MovesAwayFromBeyondTheNegativeSwitch", -40000, 20000, 30000, -20000},
};

class AxisMoveLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(AxisMoveLimits, StandsWhereTheMoveEnds) {
    const LimitCase& c = GetParam();
    const AxisMove move =
        axis_move_start(c.start_pulses, c.distance_pulses, kParameters, 0, c.limit_pulses);
    EXPECT_EQ(move.stop_pulses, c.stop_pulses);
    EXPECT_EQ(axis_move_position_at(move, 0), c.start_pulses);
    EXPECT_EQ(axis_move_position_at(move, kLongAfter_s), c.stop_pulses);
    EXPECT_FALSE(axis_move_running_at(move, kLongAfter_s));
}

INSTANTIATE_TEST_SUITE_P(Cases, AxisMoveLimits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qztsim
