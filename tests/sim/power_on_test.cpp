// QZTM6150SimPowerOn through the built shared library, run on the virtual clock: each power-on
// starts the module afresh, so one process runs scenarios one after another, each the same as if
// it were the process's first. The process starts with board 3 installed (QZTM6150_SIM_BOARDS=3).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QZTM6150.h"
#include "QZTM6150Sim.h"
#include "console_sleep.h"
#include "demo_axis_parameters.h"
#include "file_text.h"

namespace {

constexpr uint8_t kBoard = 0;
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kSwitchPulses = 15000;

uint32_t set_demo_parameters(uint8_t board) {
    return QZT6150MotAxisParaSet(board, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE, kDemoStartSpeed_pps,
                                 kDemoDriveSpeed_pps, kDemoMaxDriveSpeed_pps, kDemoAccel_pps2,
                                 kDemoAccelRate_pps3);
}

uint32_t move_x(int32_t distance_pulses) {
    return QZT6150MotPtp(kBoard, QZT6150_AXIS_X, QZT6150_MOVE_RELATIVE, distance_pulses, 0, 0, 0);
}

// A scenario of a test of one's own, on a limit switch and an injected failure, traced into
// trace: every status and every state read, one a line.
std::string run_scenario(const std::filesystem::path& trace) {
    std::filesystem::remove(trace);
    const std::string settings =
        "QZTM6150_SIM_LIMIT=" + std::to_string(kSwitchPulses) +
        "\nQZTM6150_SIM_FAIL=QZT6150MotPtp:2=7\nQZTM6150_TRACE=" + trace.string() + "\n";
    std::ostringstream results;
    results << QZTM6150SimPowerOn(settings.c_str()) << '\n';
    results << QZT6150MotDevOpen(kBoard) << '\n';
    results << set_demo_parameters(kBoard) << '\n';
    const int32_t table[] = {5000, 10000, 15000, 20000};
    results << QZT6150BuildCompTable(kBoard, QZT6150_AXIS_X, table, 4) << '\n';
    results << move_x(20000) << '\n' << move_x(0) << '\n';
    QZTM6150SimAxisState state{};
    do {
        ConsoleSleepMs(kPollMs);
        results << QZTM6150SimGetAxisState(kBoard, QZT6150_AXIS_X, &state) << ' ' << state.position
                << ' ' << state.moving << ' ' << state.at_limit << '\n';
    } while (state.moving != 0);
    uint32_t compare = 0;
    results << QZT6150MotRdReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_COMPARE_VALUE, &compare) << ' '
            << compare << '\n';
    results << QZT6150MotDevClose(kBoard) << '\n';
    return results.str();
}

// Guards: a second run that goes on from the first (the board still open, the call counts run on,
// the times count from the first run) rather than starting as the first did.
TEST(PowerOn, RunsOneScenarioTwiceInOneProcessToTheSameResultsAndTrace) {
    const std::filesystem::path first = "power_on_first.trace";
    const std::filesystem::path second = "power_on_second.trace";
    const std::string results = run_scenario(first);
    EXPECT_EQ(run_scenario(second), results);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);  // closes the second trace

    // The move stopped at the switch, the second move failed as injected.
    EXPECT_NE(results.find("\n0 15000 0 1\n"), std::string::npos) << results;
    EXPECT_NE(results.find("\n0\n7\n"), std::string::npos) << results;
    const std::string trace = file_text(first);
    EXPECT_EQ(trace.rfind("0.000", 0), 0u) << trace;
    EXPECT_NE(trace.find("QZT6150MotPtp(0, 1, 0, 0, 0, 0, 0) = 0x0007\n"), std::string::npos)
        << trace;
    EXPECT_EQ(file_text(second), trace);
}

// Guards: a move running on from before the power-on, or a board left open by it.
TEST(PowerOn, StopsEveryMoveAndClosesEveryBoard) {
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_SIM_BOARDS=0,15"), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZT6150MotDevOpen(15), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(set_demo_parameters(kBoard), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZT6150MotWrReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_532, 0), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(move_x(100000), QZTM6150SIM_SUCCESS);
    ConsoleSleepMs(kPollMs);

    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_SIM_BOARDS=0,15"), QZTM6150SIM_SUCCESS);
    QZTM6150SimAxisState state{-1, -1, 2, 2};
    EXPECT_EQ(QZTM6150SimGetAxisState(kBoard, QZT6150_AXIS_X, &state), QZTM6150SIM_BOARD_NOT_OPEN);
    EXPECT_EQ(QZT6150MotDevClose(15), QZTM6150SIM_BOARD_NOT_OPEN);  // the last board too
    ASSERT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SUCCESS);
    ConsoleSleepMs(kPollMs);
    ASSERT_EQ(QZTM6150SimGetAxisState(kBoard, QZT6150_AXIS_X, &state), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(state.target, 0);
    EXPECT_EQ(state.moving, 0u);
    uint32_t word = 0;
    ASSERT_EQ(QZT6150MotRdReg(kBoard, QZT6150_AXIS_X, QZT6150_REG_532, &word), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(word, 0x0021u);
    EXPECT_EQ(move_x(1000), QZTM6150SIM_PARAMETERS_NOT_SET);
}

// Guards: switches or failures of the last power-on kept by one whose settings name none.
TEST(PowerOn, KeepsNoSwitchOrFailureOfTheSettingsBefore) {
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_SIM_LIMIT=1000\nQZTM6150_SIM_FAIL=QZT6150MotReset=7"),
              QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(QZT6150MotReset(kBoard), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(set_demo_parameters(kBoard), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(move_x(2000), QZTM6150SIM_SUCCESS);
    QZTM6150SimAxisState state{};
    do {
        ConsoleSleepMs(kPollMs);
        ASSERT_EQ(QZTM6150SimGetAxisState(kBoard, QZT6150_AXIS_X, &state), QZTM6150SIM_SUCCESS);
    } while (state.moving != 0);
    EXPECT_EQ(state.position, 2000);
    EXPECT_EQ(state.at_limit, 0u);
    // Nor a power-on that is refused: its settings inject nothing, the failures before included.
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_SIM_FAIL=QZT6150MotDevOpen=7"), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_SIM_SPEED=fast"), QZTM6150SIM_SETTINGS_INVALID);
    EXPECT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SETTINGS_INVALID);
}

// A board opened, a sleep of sleep_ms on the console and the board closed, under a power-on with
// settings and a trace, and the trace that shows.
struct TracedRunCase {
    const char* name;
    const char* settings;  // besides the trace
    std::uint32_t sleep_ms;
    const char* trace;
};

std::ostream& operator<<(std::ostream& out, const TracedRunCase& c) {
    return out << c.name;
}

const TracedRunCase kTracedRunCases[] = {
    // Guards: a power-on that keeps the speed of the settings before, or none, whatever its own
    // say; a simulated time counted from a tick before or after the power-on's. A thousand times
    // as fast: the open one clock read (1 us) after the power-on, the close a millisecond and a
    // read later.
    {"AtTheSpeedItsSettingsName", "QZTM6150_SIM_SPEED=1000\n", 1,
     "0.001000 QZT6150MotDevOpen(0) = 0x0000\n"
     "1.002000 QZT6150MotDevClose(0) = 0x0000\n"},
    // Guards: simulated time kept in fewer bits than a double's, which hours into a run shows the
    // trace times in whole milliseconds or coarser.
    {"ToTheMicrosecondHoursIntoARun", "", 10'000'000,
     "0.000001 QZT6150MotDevOpen(0) = 0x0000\n"
     "10000.000002 QZT6150MotDevClose(0) = 0x0000\n"},
    // Guards: the speed kept in fewer bits than a double's, which at a speed no float holds, such
    // as 0.1, puts the trace times microseconds off within hours.
    {"AtASpeedOfATenthToTheMicrosecond", "QZTM6150_SIM_SPEED=0.1\n", 10'000'000,
     "0.000000 QZT6150MotDevOpen(0) = 0x0000\n"
     "1000.000000 QZT6150MotDevClose(0) = 0x0000\n"},
};

class PowerOnTracedRun : public ::testing::TestWithParam<TracedRunCase> {};

TEST_P(PowerOnTracedRun, RunsSimulatedTimeAsItsSettingsSay) {
    const std::filesystem::path trace = std::string("power_on_") + GetParam().name + ".trace";
    std::filesystem::remove(trace);
    const std::string settings = GetParam().settings + ("QZTM6150_TRACE=" + trace.string());
    ASSERT_EQ(QZTM6150SimPowerOn(settings.c_str()), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SUCCESS);
    ConsoleSleepMs(GetParam().sleep_ms);
    ASSERT_EQ(QZT6150MotDevClose(kBoard), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);  // closes the trace

    EXPECT_EQ(file_text(trace), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerOnTracedRun, ::testing::ValuesIn(kTracedRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards: a setting of the string dropped unread, so that a run goes on settings other than those
// asked for; and a refusal that outlasts the next good power-on. What standard error shows of it
// is the end-to-end tests'.
TEST(PowerOn, RefusesABadValueOrAnUnknownNameAndEveryOpenFailsUntilAPowerOnSucceeds) {
    for (const char* settings : {"QZTM6150_SIM_SPEED=fast", "QZTM6150_SIM_LIMT=15000"}) {
        SCOPED_TRACE(settings);
        EXPECT_EQ(QZTM6150SimPowerOn(settings), QZTM6150SIM_SETTINGS_INVALID);
        EXPECT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SETTINGS_INVALID);
        EXPECT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SETTINGS_INVALID);

        ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
        EXPECT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SUCCESS);
    }
}

// Guards: NULL taken as "" or as the settings read at load, and "" taking the environment's.
TEST(PowerOn, ReadsTheEnvironmentAgainForNullAndNeverForAString) {
    static char boards_5[] = "QZTM6150_SIM_BOARDS=5";
    ASSERT_EQ(putenv(boards_5), 0);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(QZT6150MotDevOpen(5), QZTM6150SIM_BOARD_NOT_INSTALLED);
    EXPECT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_SUCCESS);

    ASSERT_EQ(QZTM6150SimPowerOn(nullptr), QZTM6150SIM_SUCCESS);
    EXPECT_EQ(QZT6150MotDevOpen(3), QZTM6150SIM_BOARD_NOT_INSTALLED);
    EXPECT_EQ(QZT6150MotDevOpen(kBoard), QZTM6150SIM_BOARD_NOT_INSTALLED);
    EXPECT_EQ(QZT6150MotDevOpen(5), QZTM6150SIM_SUCCESS);
}

// The names of the files in folder.
std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Guards: a %p of the string standing for another number than the process id, which the
// environment's %p, read by the same rule, stands for; the id of the thread that powers on, here
// another than the first.
TEST(PowerOn, APercentPOfTheStringIsTheProcessIdAsInTheEnvironment) {
    const std::filesystem::path from_environment = "power_on_pid_environment";
    const std::filesystem::path from_string = "power_on_pid_string";
    for (const std::filesystem::path& folder : {from_environment, from_string}) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
    }
    static char trace[] = "QZTM6150_TRACE=power_on_pid_environment/%p.trace";
    ASSERT_EQ(putenv(trace), 0);
    ASSERT_EQ(QZTM6150SimPowerOn(nullptr), QZTM6150SIM_SUCCESS);
    uint32_t status = 0;
    std::thread([&] {
        status = QZTM6150SimPowerOn("QZTM6150_TRACE=power_on_pid_string/%p.trace");
    }).join();
    ASSERT_EQ(status, QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);  // closes the trace
    EXPECT_EQ(file_names(from_string), file_names(from_environment));
    EXPECT_EQ(file_names(from_string).size(), 1u);
}

}  // namespace
