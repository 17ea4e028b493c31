// Injected failures and the call trace, through a module with collected trace lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "module_harness.h"

namespace qztsim {
namespace {

constexpr uint32_t kPosition = QZT6150_REG_LOGICAL_POSITION;

// The rules keep their order, which decides between rules that match the same call. All other
// settings stay at their defaults.
Settings failing(std::vector<FailRule> rules) {
    Settings settings;
    settings.fail_rules = std::move(rules);
    return settings;
}

TEST(FaultInjection, ByNameFailsEveryCallAndLeavesTheWordUntouched) {
    ModuleHarness harness(failing({{Operation::kRdReg, std::nullopt, 0x77}}));
    harness.open_with_parameters();
    for (int call = 0; call < 3; ++call) {
        uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(harness.module.read_register(harness.now_s, 0, 1, kPosition, &word), 0x77u);
        EXPECT_EQ(word, 0xDEADBEEFu);
    }
    EXPECT_EQ(harness.module.write_register(harness.now_s, 0, 1, QZT6150_REG_532, 0),
              QZTM6150SIM_SUCCESS);
}

TEST(FaultInjection, ByCallNumberFailsOnlyThatCallAndChangesNothing) {
    ModuleHarness harness(failing({{Operation::kPtp, 2, 0x1234}}));
    harness.open_with_parameters();
    EXPECT_EQ(harness.move_x(10), QZTM6150SIM_SUCCESS);
    harness.now_s = 1;
    const Board before = harness.module.board_state(0);
    EXPECT_EQ(harness.move_x(10), 0x1234u);
    EXPECT_TRUE(harness.module.board_state(0) == before);
    EXPECT_EQ(harness.move_x(10), QZTM6150SIM_SUCCESS);
    harness.now_s = 2;
    EXPECT_EQ(harness.read(kPosition), 20u);
}

TEST(FaultInjection, AnAxisStateReadFailsAsAnyCallAndLeavesTheStateUntouched) {
    ModuleHarness harness(failing({{Operation::kGetAxisState, 2, 0x99}}));
    harness.open_with_parameters();
    QZTM6150SimAxisState state{-1, -1, 2, 2};
    EXPECT_EQ(harness.module.get_axis_state(harness.now_s, 0, 3, &state),
              QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE);
    EXPECT_EQ(harness.module.get_axis_state(harness.now_s, 0, 1, &state), 0x99u);
    EXPECT_EQ(state.position, -1);
    EXPECT_EQ(state.moving, 2u);
    EXPECT_EQ(harness.module.get_axis_state(harness.now_s, 0, 1, &state), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(state.moving, 0u);
}

TEST(FaultInjection, CountsRefusedCallsToo) {
    ModuleHarness harness(failing({{Operation::kDevOpen, 2, 9}}));
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 16), QZTM6150SIM_BOARD_OUT_OF_RANGE);
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 0), 9u);
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 0), QZTM6150SIM_SUCCESS);
}

// Guards: a rule listed later overriding an earlier one that matches the same call.
TEST(FaultInjection, TheFirstListedMatchingRuleWins) {
    // The first rule matches both calls, so 0x22 and 0x33 are never returned although their rules
    // name the exact call.
    ModuleHarness harness(failing({{Operation::kDevOpen, std::nullopt, 0x11},
                                   {Operation::kDevOpen, 1, 0x22},
                                   {Operation::kDevOpen, 2, 0x33}}));
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 0), 0x11u);
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 0), 0x11u);
}

// Every argument is shown in its full 32-bit word, above its low 16 bits too.
TEST(Trace, ShowsEveryArgumentInItsFullWord) {
    CollectedTrace trace;
    ModuleHarness harness({}, &trace);
    Module& m = harness.module;
    uint32_t word = 0;
    QZTM6150SimAxisState state{};

    m.read_register(0, 0, 1, 0x10101, &word);
    m.write_register(0, 0, 0x10001, 0x10214, 0x12345678);
    m.enable_event(0, 0, 0x10001, {0x10, 2, 3, 0x10004});
    m.set_axis_parameters(0, 0, 15, 0x10000, kDemoParameters);
    m.start_move(0, 0, 0x10001, 0x10000, {0, 0, 0, -70000});
    m.set_external_mode(0, 0, 0x10001, 0x1000E, 70000);
    m.build_compare_table(0, 0, 0x10001, nullptr, 3);
    m.get_axis_state(0, 0, 0x10001, &state);

    // The board was never opened: each call is refused, and still traced with all it was given.
    const std::vector<std::string> expected = {
        "0.000000 QZT6150MotRdReg(0, 1, 65793) = 0x0104",
        "0.000000 QZT6150MotWrReg(0, 65537, 66068, 305419896) = 0x0104",
        "0.000000 QZT6150MotEnableEvent(0, 65537, 16, 2, 3, 65540) = 0x0104",
        "0.000000 QZT6150MotAxisParaSet(0, 15, 65536, 1000, 8000, 800000, 480000, 960000) = 0x0104",
        "0.000000 QZT6150MotPtp(0, 65537, 65536, 0, 0, 0, -70000) = 0x0104",
        "0.000000 QZT6150MotExtMode(0, 65537, 65550, 70000) = 0x0104",
        "0.000000 QZT6150BuildCompTable(0, 65537, NULL, 3) = 0x0104",
        "0.000000 QZTM6150SimGetAxisState(0, 65537) = 0x0104",
    };
    EXPECT_EQ(trace.lines, expected);
}

TEST(Trace, WritesOneLinePerCallByteForByte) {
    CollectedTrace trace;
    ModuleHarness harness(failing({{Operation::kReset, 1, 0xBEEF}}), &trace);
    Module& m = harness.module;
    const int32_t table[] = {50, 100, 150};
    uint32_t word = 0;
    QZTM6150SimAxisState state{};

    m.dev_open(0.000012, 0);
    const double setup_s = 0.0000304;
    m.read_register(setup_s, 0, 1, QZT6150_REG_534, &word);
    m.write_register(setup_s, 0, 1, QZT6150_REG_532, 32);
    m.reset(setup_s, 0);
    m.enable_event(setup_s, 0, 1, {0x10, 2, 3, 4});
    m.build_compare_table(setup_s, 0, 1, table, 3);
    m.build_compare_table(setup_s, 0, 1, nullptr, 3);
    m.build_compare_table(setup_s, 0, 1, table, 0);
    m.set_axis_parameters(setup_s, 0, 15, 0, kDemoParameters);
    m.start_move(setup_s, 0, 1, 0, {100000, 0, 0, -5});
    m.set_external_mode(setup_s, 0, 1, HandWheelFrom_ZAxis, 1000);
    m.get_axis_state(setup_s, 0, 1, &state);
    m.get_axis_state(setup_s, 0, 3, &state);
    m.get_axis_state(setup_s, 0, 1, nullptr);
    m.write_register(setup_s, 0, 1, kPosition, static_cast<uint32_t>(-70000));
    m.read_register(setup_s, 0, 1, 999, &word);
    m.read_register(setup_s, 0, 0xFFFFFFFF, kPosition, &word);
    m.write_register(1234.5, 0, 1, QZT6150_REG_COMPARE_VALUE, 0xFFFFFFFE);
    m.read_register(1234.5, 0, 1, QZT6150_REG_COMPARE_VALUE, &word);
    m.get_axis_state(1234.5, 0, 1, &state);
    m.dev_close(1234.5, 0);
    // A fast simulation's late hours: every digit of the time stays.
    m.dev_close(1.024e25, 0);

    const std::vector<std::string> expected = {
        "0.000012 QZT6150MotDevOpen(0) = 0x0000",
        "0.000030 QZT6150MotRdReg(0, 1, 534) = 0x0000 -> 3",
        "0.000030 QZT6150MotWrReg(0, 1, 532, 32) = 0x0000",
        "0.000030 QZT6150MotReset(0) = 0xbeef",
        "0.000030 QZT6150MotEnableEvent(0, 1, 16, 2, 3, 4) = 0x0000",
        "0.000030 QZT6150BuildCompTable(0, 1, [50 100 150], 3) = 0x0000",
        "0.000030 QZT6150BuildCompTable(0, 1, NULL, 3) = 0x0401",
        "0.000030 QZT6150BuildCompTable(0, 1, [], 0) = 0x0402",
        "0.000030 QZT6150MotAxisParaSet(0, 15, 0, 1000, 8000, 800000, 480000, 960000) = 0x0000",
        "0.000030 QZT6150MotPtp(0, 1, 0, 100000, 0, 0, -5) = 0x0000",
        "0.000030 QZT6150MotExtMode(0, 1, 14, 1000) = 0x0000",
        "0.000030 QZTM6150SimGetAxisState(0, 1) = 0x0000 -> position 0, target 100000, moving 1, "
        "at_limit 0",
        "0.000030 QZTM6150SimGetAxisState(0, 3) = 0x0202",
        "0.000030 QZTM6150SimGetAxisState(0, 1) = 0x0401",
        "0.000030 QZT6150MotWrReg(0, 1, 257, -70000) = 0x0302",
        "0.000030 QZT6150MotRdReg(0, 1, 999) = 0x0301",
        "0.000030 QZT6150MotRdReg(0, -1, 257) = 0x0201",
        "1234.500000 QZT6150MotWrReg(0, 1, 258, -2) = 0x0000",
        "1234.500000 QZT6150MotRdReg(0, 1, 258) = 0x0000 -> -2",
        "1234.500000 QZTM6150SimGetAxisState(0, 1) = 0x0000 -> position 100000, target 100000, "
        "moving 0, at_limit 0",
        "1234.500000 QZT6150MotDevClose(0) = 0x0000",
        "10240000000000000000000000.000000 QZT6150MotDevClose(0) = 0x0104",
    };
    EXPECT_EQ(trace.lines, expected);
}

// Guards: the trace reading past the caller's array where the call itself stopped (a count beyond
// the array, refused at the first entry out of order), and showing entries that a call refused
// before the table, or failed by injection, never read.
TEST(Trace, TheTimeIsRoundedToTheNearestMicrosecond) {
    CollectedTrace trace;
    ModuleHarness harness(Settings(), &trace);
    // 12.4 microseconds round down to 12 and 12.6 up to 13; 2.9999996 carries into the seconds,
    // where cutting off digits would give 2.999999. The board is never opened, so each close is
    // refused but still traced.
    for (const double time_s : {0.0000124, 0.0000126, 2.9999996}) {
        harness.module.dev_close(time_s, 0);
    }
    EXPECT_EQ(trace.lines, (std::vector<std::string>{
                               "0.000012 QZT6150MotDevClose(0) = 0x0104",
                               "0.000013 QZT6150MotDevClose(0) = 0x0104",
                               "3.000000 QZT6150MotDevClose(0) = 0x0104",
                           }));
}

// Guards: the line's own rounding of the time to microseconds parting from printf's "%.6f": at the
// ends of its range, at halfway cases in binary (n / 128 s is exact, and n * 7812.5 us halfway for
// an odd n, which goes to the even microsecond), and anywhere else.
TEST(Trace, TheTimeIsWrittenAsPrintfWritesItWithSixDecimals) {
    std::vector<double> times = {0,
                                 5e-324,
                                 1e-300,
                                 std::ldexp(1, -10),
                                 0.0009,
                                 0.5,
                                 1234.5,
                                 std::nextafter(std::ldexp(1, -10), 0),
                                 1e10,
                                 1.0e25,
                                 4294967296.0,
                                 std::nextafter(4294967296.0, 0),
                                 1e300,
                                 std::numeric_limits<double>::max()};
    for (int n = 1; n <= 4096; ++n) {
        times.push_back(n / 128.0);
    }
    std::mt19937_64 random(6150);
    std::uniform_real_distribution<double> fraction(1, 2);
    std::uniform_int_distribution<int> exponent(-12, 34);
    for (int i = 0; i < 100000; ++i) {
        times.push_back(std::ldexp(fraction(random), exponent(random)));
    }
    for (const double time_s : times) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%.6f QZT6150MotReset(", time_s);
        TraceLine line(time_s, Operation::kReset);
        const std::string text(line.finish());
        if (text.rfind(expected, 0) != 0) {
            ADD_FAILURE() << "time " << std::hexfloat << time_s << ": " << text;
            break;
        }
    }
}

TEST(Trace, ShowsANegativeTargetSigned) {
    CollectedTrace trace;
    ModuleHarness harness(Settings(), &trace);
    harness.open_with_parameters();
    ASSERT_EQ(harness.move_x(-20), QZTM6150SIM_SUCCESS);
    harness.state_x();
    EXPECT_EQ(trace.lines.back(),
              "0.000000 QZTM6150SimGetAxisState(0, 1) = 0x0000 -> position 0, "
              "target -20, moving 1, at_limit 0");
}

// Every entry as wide as an entry gets, a sign and ten digits: the room made for the table holds
// it.
TEST(Trace, ShowsATableOfTheWidestEntriesWhole) {
    std::vector<int32_t> table;
    std::string shown;
    for (int32_t i = 0; i < 1000; ++i) {
        table.push_back(std::numeric_limits<int32_t>::min() + i);
        shown += (i > 0 ? " " : "") + std::to_string(table.back());
    }
    CollectedTrace trace;
    ModuleHarness harness(Settings(), &trace);
    ASSERT_EQ(harness.module.dev_open(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.module.build_compare_table(harness.now_s, 0, 1, table.data(), 1000),
              QZTM6150SIM_SUCCESS);
    EXPECT_EQ(trace.lines.back(),
              "0.000000 QZT6150BuildCompTable(0, 1, [" + shown + "], 1000) = 0x0000");
}

// A table read to its first falling entry, whose entries leave from 1 to 13 characters of the room
// made for them, and then a count not read of ten digits: each piece after the entries has room.
TEST(Trace, ShowsTheCountNotReadWholeWhereTheEntriesLeaveLittleRoom) {
    CollectedTrace trace;
    ModuleHarness harness(Settings(), &trace);
    ASSERT_EQ(harness.module.dev_open(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    for (int narrow = 0; narrow <= 12; ++narrow) {
        SCOPED_TRACE(testing::Message() << narrow << " entries a character short of the widest");
        // 90 entries of a sign and ten digits, then the narrow ones of ten digits, each rising,
        // then a falling entry: so many that the room made for them is theirs alone.
        std::vector<int32_t> table;
        for (int32_t i = 0; i < 90; ++i) {
            table.push_back(-2147483000 + i);
        }
        for (int32_t i = 0; i < narrow; ++i) {
            table.push_back(1000000000 + i);
        }
        table.push_back(std::numeric_limits<int32_t>::min());
        std::string shown;
        for (const int32_t entry : table) {
            shown += (shown.empty() ? "" : " ") + std::to_string(entry);
        }
        const uint32_t count = 4000000000U;
        ASSERT_EQ(harness.module.build_compare_table(harness.now_s, 0, 1, table.data(), count),
                  QZTM6150SIM_TABLE_NOT_ASCENDING);
        EXPECT_EQ(trace.lines.back(), "0.000000 QZT6150BuildCompTable(0, 1, [" + shown + " <" +
                                          std::to_string(count - table.size()) +
                                          " not read>], -294967296) = 0x0403");
    }
}

TEST(Trace, ShowsOnlyTheTableEntriesTheCallRead) {
    CollectedTrace trace;
    ModuleHarness harness(failing({{Operation::kBuildCompTable, 3, 0x55}}), &trace);
    Module& m = harness.module;
    // Exactly three entries on the heap, so that AddressSanitizer catches a read past them.
    const std::vector<int32_t> array = {50, 100, 40};

    EXPECT_EQ(m.build_compare_table(harness.now_s, 0, 1, array.data(), 3),
              QZTM6150SIM_BOARD_NOT_OPEN);
    m.dev_open(harness.now_s, 0);
    EXPECT_EQ(m.build_compare_table(harness.now_s, 0, 1, array.data(), 1000),
              QZTM6150SIM_TABLE_NOT_ASCENDING);
    EXPECT_EQ(m.build_compare_table(harness.now_s, 0, 1, array.data(), 2), 0x55u);
    EXPECT_EQ(m.build_compare_table(harness.now_s, 0, 1, array.data(), 4000000000U),
              QZTM6150SIM_TABLE_NOT_ASCENDING);
    EXPECT_EQ(m.build_compare_table(harness.now_s, 0, 3, array.data(), 2),
              QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE);
    EXPECT_EQ(m.build_compare_table(harness.now_s, 0, 1, array.data(), 2), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(m.build_compare_table(harness.now_s, 0, 0, array.data(), 1),
              QZTM6150SIM_AXIS_SELECTION_INVALID);

    const std::vector<std::string> expected = {
        "0.000000 QZT6150BuildCompTable(0, 1, [<3 not read>], 3) = 0x0104",
        "0.000000 QZT6150MotDevOpen(0) = 0x0000",
        "0.000000 QZT6150BuildCompTable(0, 1, [50 100 40 <997 not read>], 1000) = 0x0403",
        "0.000000 QZT6150BuildCompTable(0, 1, [<2 not read>], 2) = 0x0055",
        // The count unread in full; the count itself, an argument, shown signed as every one is.
        "0.000000 QZT6150BuildCompTable(0, 1, [50 100 40 <3999999997 not read>], -294967296) = "
        "0x0403",
        "0.000000 QZT6150BuildCompTable(0, 3, [<2 not read>], 2) = 0x0202",
        "0.000000 QZT6150BuildCompTable(0, 1, [50 100], 2) = 0x0000",
        "0.000000 QZT6150BuildCompTable(0, 0, [<1 not read>], 1) = 0x0201",
    };
    EXPECT_EQ(trace.lines, expected);
}

// Guards: the entries read counted in 16 bits. The table rises to its last entry, which falls, so
// the call reads all 70001.
TEST(Trace, ShowsEveryEntryReadOfALongTableNotAscending) {
    CollectedTrace trace;
    ModuleHarness harness(Settings(), &trace);
    std::vector<int32_t> table(70001);
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
        table[i] = static_cast<int32_t>(i);
    }
    harness.module.dev_open(harness.now_s, 0);
    EXPECT_EQ(harness.module.build_compare_table(harness.now_s, 0, 1, table.data(), 70001),
              QZTM6150SIM_TABLE_NOT_ASCENDING);
    const std::string end = " 69998 69999 0], 70001) = 0x0403";
    const std::string& line = trace.lines.back();
    ASSERT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
}

}  // namespace
}  // namespace qztsim
