// CompareDemo under virtual time: whole runs, monitor loop and trace times included, byte for byte
// against expected files whose loop is proven against the move's closed form.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "e2e_files.h"
#include "text_diff.h"
#include "virtual_time_loop_model.h"

namespace {

const char kLoopStart[] = "Moving.......\n";
const char kLoopEnd[] = "\nDevice closed!\n";

struct SpeedCase {
    const char* name;  // of the expected files compare_virtual_time/NAME.out and NAME.trace
    int speed;         // QZTM6150_SIM_SPEED
};

std::ostream& operator<<(std::ostream& out, const SpeedCase& c) {
    return out << c.name;
}

const SpeedCase kCases[] = {
    // Guards: the loop's samples and every trace time of a normal run.
    {"normal", 1},
    // Guards: the speed setting multiplying simulated time under the virtual clock.
    {"speed_2", 2},
};

class CompareDemoVirtualTimeTest : public ::testing::TestWithParam<SpeedCase> {
protected:
    std::string ExpectedOutput() const {
        return ExpectedText(std::string("compare_virtual_time/") + GetParam().name + ".out");
    }
    std::vector<std::string> ExpectedTrace() const {
        return ExpectedCalls(std::string("compare_virtual_time/") + GetParam().name + ".trace");
    }
};

// Guards: an expected file copied from a run that was wrong.
TEST_P(CompareDemoVirtualTimeTest, ExpectedFilesHoldTheClosedFormLoop) {
    const VirtualTimeLoop loop = VirtualTimeLoopAt(GetParam().speed);
    const std::string output = ExpectedOutput();
    const std::size_t start = output.find(kLoopStart);
    const std::size_t end = output.find(kLoopEnd);
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos);
    const std::size_t loopAt = start + sizeof kLoopStart - 1;
    EXPECT_TRUE(SameText(loop.printed, output.substr(loopAt, end - loopAt)));

    const std::vector<std::string> trace = ExpectedTrace();
    ASSERT_GT(trace.size(), std::size_t{kVirtualTimeSetupCalls});
    EXPECT_TRUE(
        SameLines(loop.traceLines,
                  std::vector<std::string>(trace.begin() + kVirtualTimeSetupCalls, trace.end())));
}

// Guards: a run under virtual time that differs from the expected one, or from the run before.
TEST_P(CompareDemoVirtualTimeTest, EveryRunPrintsAndTracesTheSame) {
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string tracePath = FreshWorkFile(std::string("virtual_time_") + GetParam().name +
                                                    "_" + std::to_string(run) + ".trace");
        ChildProcess child(ProgramPath("CompareDemo"),
                           {{"LD_PRELOAD", E2E_VIRTUAL_TIME_LIBRARY},
                            {"QZTM6150_SIM_SPEED", std::to_string(GetParam().speed)},
                            {"QZTM6150_TRACE", tracePath}});
        ASSERT_TRUE(child.started());
        child.Write("0\n\n");
        EXPECT_EQ(child.Wait(), 0);
        EXPECT_TRUE(SameText(ExpectedOutput(), child.output()));
        EXPECT_TRUE(SameLines(ExpectedTrace(), TraceLines(tracePath)));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, CompareDemoVirtualTimeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
