// One run of a demo program under test: started with the simulated module's settings for the
// test, its call trace in a file of the test's own.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

class DemoSession {
public:
    // Starts program (CompareDemo, ExtModeDemo) at the test speed, tracing, with settings added.
    DemoSession(const std::string& program, const EnvironmentSettings& settings);

    ChildProcess& child() { return child_; }
    // The calls traced so far, without their times.
    std::vector<std::string> Trace() const;

    // Reads until the output ends with outputEnd, lets the program settle and checks that it has
    // not ended and that neither its output nor its trace went further (the last call traced is
    // lastCall): the program waits there for input. On a slow machine the check can only miss a
    // fault, never report one falsely.
    ::testing::AssertionResult WaitsAfter(const std::string& outputEnd,
                                          const std::string& lastCall);

private:
    std::string tracePath_;
    ChildProcess child_;
};
