// The texts of the module's status codes, whose one list, numbers and names, is QZTM6150Sim.h's.
#pragma once

#include <cstdint>

namespace qztsim {

// Returns the short text of status, or kUnknownStatusText for a value that is no status of
// QZTM6150Sim.h. A test holds every code's text to the table in docs/simulated-module.md.
const char* status_text(uint32_t status);

inline constexpr const char* kUnknownStatusText = "not a status of the simulated module";

}  // namespace qztsim
