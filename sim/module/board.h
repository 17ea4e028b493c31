// The state of one board slot: whether it is open, and its four axes.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "QZTM6150.h"
#include "module/axis.h"

namespace qztsim {

inline constexpr std::size_t kBoardCount = QZT6150_BOARD_MAX + 1;  // board slots 0 to 15
inline constexpr std::size_t kAxisCount = 4;  // X, Y, Z, U: bits 0 to 3 of an axis selection

// Open state is the library's; the axes are the hardware's and survive a close. Written by the
// module only.
struct Board {
    bool open = false;
    std::array<Axis, kAxisCount> axes;

    bool operator==(const Board&) const = default;
};

// Serialises the calls on one board. Uncontended, as a board's calls from one thread are, it
// costs one atomic exchange each way; a thread that finds it held sleeps in the system rather than
// spinning, so any number of threads may wait on one board.
using BoardLock = std::mutex;

}  // namespace qztsim
