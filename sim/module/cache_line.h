// How far apart what different threads write must lie, so that they never contend for a line.
#pragma once

#include <cstddef>

namespace qztsim {

// Twice the 64-byte cache line of the processors the module runs on: they fetch lines in pairs.
inline constexpr std::size_t kCacheLinePairBytes = 128;

}  // namespace qztsim
