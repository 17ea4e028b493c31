// The clock's hand-off to a program this process starts: an environment variable that holds what
// each covered clock showed as the program started, so that the program's clock, with this library
// loaded, continues from there.
#pragma once

#include <cstddef>

#include "clock_table.h"

namespace virtual_time {

// The variable's name. Its value: "ID:SECONDS:NANOSECONDS" for each covered clock, separated by
// commas.
inline constexpr char kInheritedClockVariable[] = "QZTM6150_VIRTUAL_CLOCK";

// Room for the variable's whole entry, "QZTM6150_VIRTUAL_CLOCK=...", and its terminating null.
inline constexpr std::size_t kInheritedClockEntrySize = 512;

// Sets each clock of starts that is covered there and given in value, the variable's value, to
// what value gives for it; leaves starts as it is when value is not of the variable's form, or
// when it gives a clock a start from which the whole range of sleeps does not fit in a time_t, or a
// negative start to a clock that counts from the machine's start.
void take_inherited_clock(const char* value, ClockTimes& starts);

// Writes the variable's whole entry into entry, with the times of the covered clocks of now.
// Allocates nothing and reads no locale, so it may be called between fork and exec.
void write_inherited_clock(const ClockTimes& now, char (&entry)[kInheritedClockEntrySize]);

}  // namespace virtual_time
