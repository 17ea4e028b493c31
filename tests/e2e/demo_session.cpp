// Starting a demo under test and checking that it waits where it should.
#include "demo_session.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "e2e_files.h"
#include "text_diff.h"

namespace {

// Simulated time runs this many times faster than real time: the demo's move of 100000 pulses
// at 8000 pulses/s takes about 0.3 s, so the monitor loop prints a few samples.
const char kTestSpeed[] = "40";
// How long a program that should wait is given to show that it does not.
const int kSettleMs = 300;

std::string TraceFileName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + ".trace";
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

EnvironmentSettings WithTestSettings(const std::string& tracePath, EnvironmentSettings settings) {
    settings.insert(settings.begin(),
                    {{"QZTM6150_SIM_SPEED", kTestSpeed}, {"QZTM6150_TRACE", tracePath}});
    return settings;
}

}  // namespace

DemoSession::DemoSession(const std::string& program, const EnvironmentSettings& settings)
    : tracePath_(FreshWorkFile(TraceFileName())),
      child_({ProgramPath(program)}, WithTestSettings(tracePath_, settings)) {
    EXPECT_TRUE(child_.started()) << "could not start " << ProgramPath(program);
}

std::vector<std::string> DemoSession::Trace() const {
    return TraceCalls(tracePath_);
}

::testing::AssertionResult DemoSession::WaitsAfter(const std::string& outputEnd,
                                                   const std::string& lastCall) {
    if (!child_.ReadUntil(outputEnd)) {
        return ::testing::AssertionFailure() << "the program did not get as far as this wait\n"
                                             << SameText(outputEnd, child_.output()).message();
    }
    child_.ReadFor(kSettleMs);
    if (child_.outputEnded()) {
        return ::testing::AssertionFailure() << "the program ended instead of waiting";
    }
    const std::string& output = child_.output();
    const std::size_t waitAt = output.rfind(outputEnd) + outputEnd.size();
    if (waitAt != output.size()) {
        return ::testing::AssertionFailure() << "the program printed on instead of waiting\n"
                                             << SameText("", output.substr(waitAt)).message();
    }
    const std::vector<std::string> calls = Trace();
    const std::string called = calls.empty() ? "" : calls.back();
    if (called != lastCall) {
        return ::testing::AssertionFailure() << "the program called on instead of waiting: its "
                                             << "last call is " << called << ", not " << lastCall;
    }
    return ::testing::AssertionSuccess();
}
