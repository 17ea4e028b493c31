// CompareDemo under virtual time: whole runs through the launcher, monitor loop and trace times
// included, byte for byte against expected files whose loop is proven against the move's closed
// form; the same files on every system.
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

// How a run gets onto the virtual clock: through the launcher, or, where the system has one, with
// the library preloaded by hand, which must make no difference.
struct Way {
    const char* name;
    bool byHand;
};

const Way kWays[] = {{"launcher", false}, {"launcher_again", false}, {"by_hand", true}};
const std::string kPreloadByHand = E2E_PRELOAD_BY_HAND;

// Guards: a run under virtual time that differs from the expected one, or from the run before.
TEST_P(CompareDemoVirtualTimeTest, EveryRunPrintsAndTracesTheSame) {
    for (const Way& way : kWays) {
        if (way.byHand && kPreloadByHand.empty()) {
            continue;
        }
        SCOPED_TRACE(way.name);
        const std::string tracePath = FreshWorkFile(std::string("virtual_time_") + GetParam().name +
                                                    "_" + way.name + ".trace");
        EnvironmentSettings settings = {{"QZTM6150_SIM_SPEED", std::to_string(GetParam().speed)},
                                        {"QZTM6150_TRACE", tracePath}};
        std::vector<std::string> command = {ProgramPath("virtual-time"),
                                            ProgramPath("CompareDemo")};
        if (way.byHand) {
            settings.push_back({"LD_PRELOAD", kPreloadByHand});
            command.erase(command.begin());
        }
        ChildProcess child(command, settings);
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
