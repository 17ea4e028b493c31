// CompareDemo's monitor loop, whose number of samples depends on timing: its printed samples are
// checked against the reads in the trace and against how the loop must end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

enum class MonitorEnd {
    kReachesLastEntry,  // the move passes 50000: the last sample at or past it, compare 50000
    kStandsStill,       // the axis stands short of the compare value: 20 samples at one position
    kNoCompareTable     // compare value 0: the loop ends after its first sample
};

struct MonitorExpectation {
    MonitorEnd end;
    int32_t standingPosition;  // pulses; with kStandsStill only
};

// printed: the loop's output (its sample lines and the failure lines of failed reads); loopCalls:
// the traced calls of the loop. Checks every printed value is the word last read (0 before any
// read succeeded), each failed read printed its failure line in its sample, positions never fall,
// each compare value before the end is a table entry above its position, and the loop ended as
// expected says, at its first chance.
::testing::AssertionResult CheckMonitor(const std::string& printed,
                                        const std::vector<std::string>& loopCalls,
                                        const MonitorExpectation& expected);
