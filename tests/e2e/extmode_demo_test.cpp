// ExtModeDemo end to end: whole runs against the simulated module, one case per fault it guards.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_session.h"
#include "e2e_files.h"
#include "text_diff.h"

namespace {

struct ExtModeCase {
    const char* name;  // of the expected files extmode/NAME.out and extmode/NAME.trace
    const char* fail;  // QZTM6150_SIM_FAIL, empty for none
    int exitStatus;
};

std::ostream& operator<<(std::ostream& out, const ExtModeCase& c) {
    return out << c.name;
}

const ExtModeCase kCases[] = {
    // Guards: the call sequence and its arguments, the texts, the two prompts, exit 0.
    {"normal", "", 0},
    // Guards: a refused step pausing, or skipping the steps after it.
    {"parameters_failed", "QZT6150MotAxisParaSet:1=5", 2},
    {"hand_wheel_failed", "QZT6150MotExtMode:1=5", 2},
    {"jog_failed", "QZT6150MotExtMode:2=0x0701", 2},
    // Guards: the mode failure line with a status of eight hex digits.
    {"disable_failed", "QZT6150MotExtMode:3=0xabcdef01", 2},
    // Guards: the close failure printed with the other program's text.
    {"close_failed", "QZT6150MotDevClose=9", 2},
};

// The program's three waits: after each, the call the program made last.
struct Wait {
    const char* prompt;
    std::size_t callsBefore;  // calls traced when the program waits there
};

const Wait kWaits[] = {
    {"\n Press enter to set to external Jog mode.\n", 3},
    {"\n press enter to disable jog mode\n", 4},
    {"\n Press enter to quit.\n", 6},
};

class ExtModeDemoTest : public ::testing::TestWithParam<ExtModeCase> {};

TEST_P(ExtModeDemoTest, RunsToTheEnd) {
    const ExtModeCase& c = GetParam();
    const std::string expected = ExpectedText(std::string("extmode/") + c.name + ".out");
    const std::vector<std::string> calls =
        ExpectedCalls(std::string("extmode/") + c.name + ".trace");
    ASSERT_EQ(calls.size(), kWaits[2].callsBefore);

    EnvironmentSettings settings;
    if (*c.fail != '\0') {
        settings.push_back({"QZTM6150_SIM_FAIL", c.fail});
    }
    DemoSession run("ExtModeDemo", settings);
    run.child().Write("0\n");
    for (const Wait& wait : kWaits) {
        SCOPED_TRACE(std::string("wait after") + wait.prompt);
        ASSERT_TRUE(run.WaitsAfter(wait.prompt, calls[wait.callsBefore - 1]));
        run.child().Write("\n");
    }
    EXPECT_EQ(run.child().Wait(), c.exitStatus);
    EXPECT_TRUE(SameText(expected, run.child().output()));
    EXPECT_TRUE(SameLines(calls, run.Trace()));
}

INSTANTIATE_TEST_SUITE_P(Runs, ExtModeDemoTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExtModeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
