// The module's settings as a program's user meets them: a refused setting named at load and again
// at the failed open, and trace files named per process.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "e2e_files.h"
#include "text_diff.h"

namespace {

struct RefusedSettingCase {
    const char* name;  // of the expected transcript compare/NAME.out, standard error in it
    EnvironmentSettings settings;
};

std::ostream& operator<<(std::ostream& out, const RefusedSettingCase& c) {
    return out << c.name;
}

const RefusedSettingCase kRefusedCases[] = {
    // Guards: the refusal shown only above the banner; a failure injected for the open winning
    // over the refused setting.
    {"bad_speed_setting",
     {{"QZTM6150_SIM_SPEED", "fast"}, {"QZTM6150_SIM_FAIL", "QZT6150MotDevOpen=7"}}},
    // Guards: an unknown operation named without the one meant and those there are.
    {"unknown_fail_operation", {{"QZTM6150_SIM_FAIL", "Ptp=5"}}},
};

class RefusedSettingTest : public ::testing::TestWithParam<RefusedSettingCase> {};

TEST_P(RefusedSettingTest, IsNamedAtLoadAndAgainBeforeTheFailedOpen) {
    const RefusedSettingCase& c = GetParam();
    ChildProcess run({ProgramPath("CompareDemo")}, c.settings, kErrorIntoOutput);
    ASSERT_TRUE(run.started());
    run.Write("0\n\n");
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_TRUE(SameText(ExpectedText(std::string("compare/") + c.name + ".out"), run.output()));
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedSettingTest, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedSettingCase>& info) {
                             return std::string(info.param.name);
                         });

// Guards: %p left as it is, or standing for one id in both processes; %% not made a %.
TEST(TracePerProcess, PercentPNamesOneFilePerProcess) {
    const std::filesystem::path folder = FreshWorkFolder("trace_per_process");
    const EnvironmentSettings settings = {{"QZTM6150_TRACE", (folder / "run%%-%p.trace").string()}};
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int i = 0; i < 2; ++i) {
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{ProgramPath("trace_writer")}, settings, ""));
        ASSERT_TRUE(writers.back()->started());
        writers.back()->Write("0\n");
    }
    for (const auto& writer : writers) {
        ASSERT_EQ(writer->Wait(), 0);
    }

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
        const std::vector<std::string> calls = TraceCalls(entry.path().string());
        EXPECT_EQ(calls.size(), static_cast<std::size_t>(std::stoi(writers[0]->output())));
        if (!calls.empty()) {
            EXPECT_EQ(calls.front(), "QZT6150MotDevOpen(0) = 0x0000") << names.back();
        }
    }
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        const std::string prefix = "run%-";
        const std::string suffix = ".trace";
        const std::size_t idLength = name.size() - prefix.size() - suffix.size();
        EXPECT_TRUE(name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                    name.substr(prefix.size(), idLength).find_first_not_of("0123456789") ==
                        std::string::npos)
            << name;
    }
}

}  // namespace
