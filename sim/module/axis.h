// The state of one axis of a board. Written by the module only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "model/axis_move.h"
#include "model/compare_table.h"
#include "model/trapezoid_move.h"

namespace qztsim {

// Power-on words of the stored registers: bits the demos change (532 bits 0 and 5 cleared, 534
// bit 7 set) start so that each change shows.
inline constexpr uint32_t kRegister532PowerOn = 0x0021;
inline constexpr uint32_t kRegister534PowerOn = 0x0003;

inline constexpr std::size_t kEventCount = 4;

// A default-constructed Axis is the power-on state: position 0, standing; compare value 0 and no
// table; no speed parameters; external mode 0 with value 0; events 0; 532 and 534 as above.
struct Axis {
    AxisMove move;                              ///< its last move; the position derives from it
    std::optional<SpeedParameters> parameters;  ///< set by QZT6150MotAxisParaSet since reset
    CompareTable compare;                       ///< register 258
    uint32_t register_532 = kRegister532PowerOn;
    uint32_t register_534 = kRegister534PowerOn;
    uint32_t external_mode = 0;        ///< 0 off, 1 jog on the axis itself, 14 hand wheel from Z
    uint32_t external_mode_value = 0;  ///< the value passed with the mode
    std::array<uint32_t, kEventCount> events{};  ///< as QZT6150MotEnableEvent stored them

    bool operator==(const Axis&) const = default;
};

}  // namespace qztsim
