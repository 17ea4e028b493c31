// The module's settings: which boards are installed, the speed of simulated time, the limit
// switches, the failures to inject and the trace file. Read from the environment by
// edges/settings_reader.h.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/board.h"
#include "module/fault_injector.h"

namespace qztsim {

struct Settings {
    std::bitset<kBoardCount> installed_boards = 1;  ///< QZTM6150_SIM_BOARDS; board 0 by default
    double speed = 1;                               ///< QZTM6150_SIM_SPEED, simulated s per real s
    std::optional<int32_t> limit_pulses;            ///< QZTM6150_SIM_LIMIT: switches at +/- this
    std::vector<FailRule> fail_rules;               ///< QZTM6150_SIM_FAIL
    std::string trace_path;  ///< QZTM6150_TRACE, its %p made the process id; empty: no trace
    bool readable = true;    ///< false once any setting could not be read: every open then fails
};

}  // namespace qztsim
