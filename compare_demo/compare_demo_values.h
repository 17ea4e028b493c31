// CompareDemo's move and compare table: what the program passes, and what the tests and the
// benchmarks check its runs against. The expected files hold the values as printed and traced.
#pragma once

#include <stdint.h>

static const int32_t kMoveDistance_pulses = 100000;  // the relative move of the X axis
static const int32_t kCompareTableEntries = 1000;
// Between entries: entry i holds kCompareTableStep_pulses * (i + 1).
static const int32_t kCompareTableStep_pulses = 50;
// The last entry, where the monitor loop ends: the position is then no longer below it.
static const int32_t kCompareTableLast_pulses = kCompareTableEntries * kCompareTableStep_pulses;
