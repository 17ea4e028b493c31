// The motion model as a pure function of time: hand-checked moves and seeded random invariants.
#include "model/trapezoid_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <vector>

#include "module_harness.h"

namespace qztsim {
namespace {

constexpr SpeedParameters kDemo = kDemoParameters;

// Duration from the textbook formula, independent of the plan's phase bookkeeping: the
// acceleration and deceleration to DV together cover (DV^2 - SV^2) / AC.
double expected_duration_s(int64_t distance_pulses, const SpeedParameters& p) {
    const double distance = std::fabs(static_cast<double>(distance_pulses));
    const double sv = p.start_speed_pps;
    const double dv = p.drive_speed_pps;
    const double ac = p.accel_pps2;
    const double ramps = (dv * dv - sv * sv) / ac;
    if (distance >= ramps) {
        return 2 * (dv - sv) / ac + (distance - ramps) / dv;
    }
    return 2 * (std::sqrt(sv * sv + ac * distance) - sv) / ac;
}

struct Checkpoint {
    double time_s;
    int64_t position_pulses;
};

struct MoveCase {
    const char* name;
    int64_t distance_pulses;
    SpeedParameters parameters;
    double duration_s;  // worked out by hand
    std::vector<Checkpoint> checkpoints;
};

std::ostream& operator<<(std::ostream& out, const MoveCase& c) {
    return out << c.name;
}

// Demo: t_a = 7000 / 480000 = 0.0145833 s, d_a = 65.625, cruise (100000 - 131.25) / 8000 s.
// Triangle of 100: v_p = sqrt(1000^2 + 480000 * 100) = 7000, t_a = 6000 / 480000 = 0.0125 s;
// 6 ms into either ramp f = 6 + 8.64 pulses.
const MoveCase kMoves[] = {
    {"Demo100000",
     100000,
     kDemo,
     2 * 0.0145833333333 + 99868.75 / 8000,
     // 0.01455 s: the acceleration's last pulse, 33 us before the cruise; 12.49815 s: the
     // cruise's last pulse, 27 us before the deceleration.
     {{-1, 0},
      {0, 0},
      {0.001, 1},
      {0.011, 40},
      {0.01455, 65},
      {1, 7948},
      {12.49815, 99934},
      {12.5127604167, 100000},
      {99, 100000}}},
    {"Triangle100", 100, kDemo, 0.025, {{0.006, 14}, {0.019, 100 - 15}, {0.025, 100}}},
    // Odd, so the peak is at 50.5 pulses: 10 us past it the axis has not yet reached 51.
    {"Triangle101",
     101,
     kDemo,
     2 * 101 / (std::sqrt(49480000.0) + 1000),
     {{101 / (std::sqrt(49480000.0) + 1000) + 1e-5, 50}}},
    // The ramps to DV would cover 2 * 1.5 pulses, one more than D: still a triangle, peaking at
    // sqrt(3) pulses/s, not a trapezoid of negative cruise that ends 36 ms late.
    {"TriangleWithinAPulseOfTheRamps",
     2,
     {1, 2, 2, 1, 0},
     4 / (std::sqrt(3.0) + 1),
     {{1.4, 1}, {4 / (std::sqrt(3.0) + 1), 2}}},
    {"OnePulse", 1, kDemo, 2 * (std::sqrt(1480000.0) - 1000) / 480000, {{0.0004, 0}, {0.001, 1}}},
    {"Zero", 0, kDemo, 0, {{-1, 0}, {0, 0}, {1, 0}}},
    {"Negative100000",
     -100000,
     kDemo,
     2 * 0.0145833333333 + 99868.75 / 8000,
     {{0.011, -40}, {1, -7948}, {13, -100000}}},
    {"CruiseOnlyWhenSvIsDv", 1000, {1000, 1000, 1000, 50, 0}, 1, {{0.5, 500}, {0.9999, 999}}},
    // v_p - SV is far below one ulp of SV here: t_a must not come out as 0.
    {"TriangleNearTopSpeed",
     100,
     {INT32_MAX - 1, INT32_MAX, INT32_MAX, 1, 0},
     100.0 / (INT32_MAX - 1),
     {{1, 100}}},
};

class TrapezoidMoveTable : public ::testing::TestWithParam<MoveCase> {};

TEST_P(TrapezoidMoveTable, DurationAndPositionsMatchTheHandWorkedValues) {
    const MoveCase& c = GetParam();
    const TrapezoidMove move = trapezoid_move_plan(c.distance_pulses, c.parameters);
    EXPECT_NEAR(move.duration_s, c.duration_s, 1e-9);
    for (const Checkpoint& point : c.checkpoints) {
        EXPECT_EQ(trapezoid_move_position_at(move, point.time_s), point.position_pulses)
            << "at " << point.time_s << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, TrapezoidMoveTable, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks every invariant of one move over dense samples across and around its duration.
void check_invariants(int64_t distance, const SpeedParameters& parameters) {
    const TrapezoidMove move = trapezoid_move_plan(distance, parameters);
    ASSERT_NEAR(move.duration_s, expected_duration_s(distance, parameters),
                1e-9 * std::max(1.0, move.duration_s));
    EXPECT_EQ(trapezoid_move_position_at(move, move.duration_s), distance);
    EXPECT_EQ(trapezoid_move_position_at(move, move.duration_s * 2 + 1), distance);
    EXPECT_EQ(trapezoid_move_position_at(move, 0), 0);

    // Samples: evenly spread, plus the phase boundaries and their floating-point neighbours.
    std::vector<double> times;
    constexpr int kSamples = 2000;
    for (int i = 0; i <= kSamples; ++i) {
        times.push_back(move.duration_s * i / kSamples);
    }
    for (double edge :
         {move.accel_time_s, move.accel_time_s + move.cruise_time_s, move.duration_s}) {
        times.push_back(std::nextafter(edge, 0.0));
        times.push_back(edge);
        times.push_back(std::nextafter(edge, 1e300));
    }
    std::sort(times.begin(), times.end());

    const int64_t magnitude = distance < 0 ? -distance : distance;
    int64_t previous = 0;
    double previous_s = 0;
    for (double t : times) {
        const int64_t signed_position = trapezoid_move_position_at(move, t);
        const int64_t position = distance < 0 ? -signed_position : signed_position;
        ASSERT_GE(position, previous) << "went back at " << t << " s";
        ASSERT_LE(position, magnitude) << "past the target at " << t << " s";
        ASSERT_LE(static_cast<double>(position - previous),
                  parameters.drive_speed_pps * (t - previous_s) + 1)
            << "faster than DV between " << previous_s << " and " << t << " s";
        previous = position;
        previous_s = t;
    }
}

TEST(TrapezoidMoveInvariants, HoldForSeededRandomMoves) {
    // Short moves (mostly triangles), medium ones, and the full 32-bit range, a third each.
    constexpr int64_t kReaches[] = {10, 1000000, INT32_MAX};
    std::mt19937_64 random(6150);
    std::uniform_int_distribution<std::size_t> kind(0, std::size(kReaches) - 1);
    for (int i = 0; i < 400; ++i) {
        SpeedParameters p;
        p.start_speed_pps = std::uniform_int_distribution<int32_t>(1, 100000)(random);
        p.drive_speed_pps =
            std::uniform_int_distribution<int32_t>(p.start_speed_pps, 4000000)(random);
        p.max_drive_speed_pps = p.drive_speed_pps;
        p.accel_pps2 = std::uniform_int_distribution<int32_t>(1, 10000000)(random);
        const int64_t reach = kReaches[kind(random)];
        const int64_t distance = std::uniform_int_distribution<int64_t>(-reach, reach)(random);
        SCOPED_TRACE(::testing::Message()
                     << "move " << i << ": D " << distance << ", SV " << p.start_speed_pps
                     << ", DV " << p.drive_speed_pps << ", AC " << p.accel_pps2);
        check_invariants(distance, p);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(TrapezoidMoveInvariants, HoldForTinyTrianglesWhereRoundingBitesFirst) {
    for (int64_t distance = -4; distance <= 4; ++distance) {
        SCOPED_TRACE(::testing::Message() << "D " << distance);
        check_invariants(distance, kDemo);
    }
}

}  // namespace
}  // namespace qztsim
