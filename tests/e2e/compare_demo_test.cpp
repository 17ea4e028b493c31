// CompareDemo end to end: whole runs against the simulated module, one case per fault it guards.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_session.h"
#include "e2e_files.h"
#include "monitor_check.h"
#include "text_diff.h"

namespace {

// Where the expected transcript and call sequence hold the timing-dependent monitor loop.
const char kLoopMarker[] = "<monitor loop>";
const char kFailLine[] = "\n\n Program Fail 0x";
const char kQuitPrompt[] = "\n Press enter to quit.\n";

// A wait after a failed set-up step: its failure line is the last output, the failed call the
// last call traced.
struct SetupWait {
    const char* status;       // hex, as the failure line prints it
    std::size_t callsBefore;  // calls traced when the program waits there
};

struct CompareCase {
    const char* name;   // of the expected files compare/NAME.out and compare/NAME.trace
    const char* fail;   // QZTM6150_SIM_FAIL, empty for none
    const char* limit;  // QZTM6150_SIM_LIMIT, empty for none
    std::vector<SetupWait> setupWaits;
    MonitorExpectation monitor;
    int exitStatus;
};

std::ostream& operator<<(std::ostream& out, const CompareCase& c) {
    return out << c.name;
}

const MonitorExpectation kReachesEnd = {MonitorEnd::kReachesLastEntry, 0};
const MonitorExpectation kStandsAtStart = {MonitorEnd::kStandsStill, 0};

const CompareCase kCases[] = {
    // Guards: set-up arguments, writes computed from the words read, the loop's end rule, exit 0.
    {"normal", "", "", {}, kReachesEnd, 0},
    // Guards: a failed step stopping the run or skipping its successor; its success line printed.
    {"reset_failed", "QZT6150MotReset:1=5", "", {{"0005", 2}}, kReachesEnd, 2},
    // Guards: a failed read leaving an unset word: its write must be 0 | 0x80.
    {"read_534_failed", "QZT6150MotRdReg:1=5", "", {{"0005", 3}}, kReachesEnd, 2},
    {"write_534_failed", "QZT6150MotWrReg:1=5", "", {{"0005", 4}}, kReachesEnd, 2},
    // Guards: the word 0 of a failed read masked and written, then read afresh for the second mask.
    {"read_532_failed", "QZT6150MotRdReg:2=5", "", {{"0005", 5}}, kReachesEnd, 2},
    // Guards: the second mask applied to the newly read word, not to the word written before.
    {"write_532_failed", "QZT6150MotWrReg:2=5", "", {{"0005", 6}}, kReachesEnd, 2},
    {"reread_532_failed", "QZT6150MotRdReg:3=5", "", {{"0005", 7}}, kReachesEnd, 2},
    {"write_532_again_failed", "QZT6150MotWrReg:3=5", "", {{"0005", 8}}, kReachesEnd, 2},
    // Guards: a status of eight hex digits cut to four, or printed signed.
    {"event_failed", "QZT6150MotEnableEvent:1=0xdeadbeef", "", {{"deadbeef", 9}}, kReachesEnd, 2},
    // Guards: with no table the compare value stays 0, so the loop ends after one sample.
    {"table_failed",
     "QZT6150BuildCompTable:1=5",
     "",
     {{"0005", 10}},
     {MonitorEnd::kNoCompareTable, 0},
     2},
    // Guards: the move refused for want of parameters still followed by the loop, which must end.
    {"parameters_failed",
     "QZT6150MotAxisParaSet:1=5",
     "",
     {{"0005", 11}, {"0602", 12}},
     kStandsAtStart,
     2},
    // Guards: a failed move hanging the loop forever.
    {"move_failed", "QZT6150MotPtp:1=5", "", {{"0005", 12}}, kStandsAtStart, 2},
    // Guards: a move stopped short by a limit switch hanging the loop.
    {"move_stopped_at_limit", "", "30000", {}, {MonitorEnd::kStandsStill, 30000}, 2},
    // Guards: the loop's end on a position equal to the compare value, here an axis stopped by a
    // limit switch exactly on the last entry: a normal end, not a standing axis.
    {"move_stopped_on_last_entry", "", "50000", {}, kReachesEnd, 0},
    // Guards: a failed read in the loop waiting, ending the loop, or printing an unset word.
    {"loop_read_failed", "QZT6150MotRdReg:4=0x0009", "", {}, kReachesEnd, 2},
    // Guards: the close failure's own text, the last wait after it, and exit status 2.
    {"close_failed", "QZT6150MotDevClose=0x12345", "", {}, kReachesEnd, 2},
};

// The text of expected before and after the marker's line.
std::pair<std::string, std::string> SplitAtLoop(const std::string& expected) {
    const std::string marker = std::string(kLoopMarker) + "\n";
    const std::size_t at = expected.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << kLoopMarker << " in the expected transcript";
        return {expected, ""};
    }
    return {expected.substr(0, at), expected.substr(at + marker.size())};
}

class CompareDemoTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareDemoTest, RunsToTheEnd) {
    const CompareCase& c = GetParam();
    const auto [head, tail] = SplitAtLoop(ExpectedText(std::string("compare/") + c.name + ".out"));
    const std::vector<std::string> calls =
        ExpectedCalls(std::string("compare/") + c.name + ".trace");
    const auto loopCall = std::find(calls.begin(), calls.end(), kLoopMarker);
    ASSERT_NE(loopCall, calls.end()) << "no " << kLoopMarker << " in the expected calls";
    const std::vector<std::string> setupCalls(calls.begin(), loopCall);
    const std::vector<std::string> closeCalls(loopCall + 1, calls.end());

    EnvironmentSettings settings;
    if (*c.fail != '\0') {
        settings.push_back({"QZTM6150_SIM_FAIL", c.fail});
    }
    if (*c.limit != '\0') {
        settings.push_back({"QZTM6150_SIM_LIMIT", c.limit});
    }
    DemoSession run("CompareDemo", settings);
    run.child().Write("0\n");

    for (const SetupWait& wait : c.setupWaits) {
        ASSERT_LE(wait.callsBefore, setupCalls.size());
        const std::string& failedCall = setupCalls[wait.callsBefore - 1];
        SCOPED_TRACE("wait after the failure of " + failedCall);
        ASSERT_TRUE(run.WaitsAfter(kFailLine + std::string(wait.status), failedCall));
        run.child().Write("\n");
    }
    {
        SCOPED_TRACE("the last wait");
        ASSERT_TRUE(run.WaitsAfter(kQuitPrompt, closeCalls.back()));
    }
    run.child().Write("\n");
    EXPECT_EQ(run.child().Wait(), c.exitStatus);

    // The transcript and the trace match the expected ones around the loop, which is checked on its
    // own.
    const std::string& output = run.child().output();
    ASSERT_GE(output.size(), head.size() + tail.size()) << SameText(head + tail, output).message();
    const std::size_t loopEnd = output.size() - tail.size();
    EXPECT_TRUE(SameText(head, output.substr(0, head.size())));
    EXPECT_TRUE(SameText(tail, output.substr(loopEnd)));
    const std::vector<std::string> traced = run.Trace();
    ASSERT_GE(traced.size(), setupCalls.size() + closeCalls.size())
        << SameLines(calls, traced).message();
    const auto loopCallsBegin = traced.begin() + setupCalls.size();
    const auto loopCallsEnd = traced.end() - closeCalls.size();
    EXPECT_TRUE(SameLines(setupCalls, std::vector<std::string>(traced.begin(), loopCallsBegin)));
    EXPECT_TRUE(SameLines(closeCalls, std::vector<std::string>(loopCallsEnd, traced.end())));
    EXPECT_TRUE(CheckMonitor(output.substr(head.size(), loopEnd - head.size()),
                             std::vector<std::string>(loopCallsBegin, loopCallsEnd), c.monitor));
}

INSTANTIATE_TEST_SUITE_P(Runs, CompareDemoTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CompareCase>& info) {
                             return std::string(info.param.name);
                         });

// Guards: a failed open going on, closing the board, not waiting, or ending with another status.
TEST(CompareDemoOpen, FailedOpenWaitsOnceAndExitsWithOne) {
    DemoSession run("CompareDemo", {{"QZTM6150_SIM_BOARDS", "0"}});
    run.child().Write("7\n");
    ASSERT_TRUE(run.WaitsAfter("\n Press enter to exit....", "QZT6150MotDevOpen(7) = 0x0102"));
    run.child().Write("\n");
    EXPECT_EQ(run.child().Wait(), 1);
    EXPECT_TRUE(SameText(ExpectedText("compare/open_failed.out"), run.child().output()));
    EXPECT_TRUE(SameLines(ExpectedCalls("compare/open_failed.trace"), run.Trace()));
}

}  // namespace
