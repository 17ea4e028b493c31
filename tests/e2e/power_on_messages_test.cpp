// A power-on's settings as a program's user meets them: a refused one named at the power-on and
// again at every failed open. Only the simulated module has a power-on.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "e2e_files.h"
#include "text_diff.h"

namespace {

struct PowerOnCase {
    const char* settings;  // the power-on's
    const char* problem;   // the line the library writes for them
};

std::ostream& operator<<(std::ostream& out, const PowerOnCase& c) {
    return out << testing::PrintToString(std::string(c.settings));
}

const PowerOnCase kPowerOnCases[] = {
    {"QZTM6150_SIM_SPEED=fast\n", "QZTM6150: QZTM6150_SIM_SPEED=fast: not a decimal number\n"},
    {"QZTM6150_SIM_LIMT=15000",
     "QZTM6150: QZTM6150_SIM_LIMT=15000: unknown setting QZTM6150_SIM_LIMT (did you mean "
     "QZTM6150_SIM_LIMIT?); the settings are QZTM6150_SIM_BOARDS, QZTM6150_SIM_SPEED, "
     "QZTM6150_SIM_LIMIT, QZTM6150_SIM_FAIL, QZTM6150_TRACE\n"},
    // Every problem, each a line of its own.
    {"QZTM6150_SIM_SPEED=fast\nQZTM6150_SIM_LIMIT=0",
     "QZTM6150: QZTM6150_SIM_SPEED=fast: not a decimal number\n"
     "QZTM6150: QZTM6150_SIM_LIMIT=0: not positive\n"},
};

class PowerOnRefusalTest : public ::testing::TestWithParam<PowerOnCase> {};

// Guards: a power-on's refusal kept from standard error, or not named again at each failed open.
TEST_P(PowerOnRefusalTest, IsNamedAtThePowerOnAndAgainAtEveryFailedOpen) {
    const PowerOnCase& c = GetParam();
    ChildProcess run({ProgramPath("power_on_from_input")}, {}, kErrorIntoOutput);
    ASSERT_TRUE(run.started());
    run.Write(c.settings);
    run.CloseInput();
    EXPECT_EQ(run.Wait(), 0);
    const std::string refused = std::string(c.problem) + "0x0105\n";
    EXPECT_TRUE(SameText(refused + refused + refused, run.output()));
}

INSTANTIATE_TEST_SUITE_P(Settings, PowerOnRefusalTest, ::testing::ValuesIn(kPowerOnCases));

}  // namespace
