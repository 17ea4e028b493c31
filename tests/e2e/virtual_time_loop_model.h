// CompareDemo's monitor loop under virtual time, worked out from the demo's move in closed form:
// what the expected files of the virtual-time runs must hold, derived without running anything.
#pragma once

#include <string>
#include <vector>

struct VirtualTimeLoop {
    std::string printed;                  // the sample lines, from the first to the last
    std::vector<std::string> traceLines;  // the loop's register reads and the close, with times
};

// The loop of a normal run at simulation speed speed (a whole number): its calls follow the twelve
// set-up calls, each call one clock read of 1 us, each sample followed by a 50 ms sleep.
VirtualTimeLoop VirtualTimeLoopAt(int speed);
