// The call trace: one line per library call, formatted, and the sink that receives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QZTM6150Sim.h"
#include "module/operation.h"

namespace qztsim {

// Receives finished trace lines (without their line end).
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void write_line(std::string_view line) = 0;
};

// One argument as the trace shows it: a 32-bit value, signed.
std::string trace_word(uint32_t word);

// A compare table argument of count entries, of which the module read the first entries_read
// (at most count) deciding the call: "[e0 e1 ...]" with the entries read, followed by
// "<N not read>" when N entries were not; "[]" for none, "NULL" for a null table. Reads only the
// entries read, so a count beyond the caller's array, which the module refuses at the first entry
// out of order, is traced without reading past the array.
std::string trace_table(const int32_t* table, uint32_t count, uint32_t entries_read);

// An axis state read: "position <p>, target <t>, moving <0|1>, at_limit <0|1>".
std::string trace_axis_state(const QZTM6150SimAxisState& state);

// Returns the line "<time_s> <name>(<arguments>) = 0x<status>", followed by " -> <read>" when the
// call read something into the caller's memory (trace_word's word, trace_axis_state's state).
// time_s prints with six decimals.
std::string trace_line(double time_s, Operation operation,
                       const std::vector<std::string>& arguments, uint32_t status,
                       const std::optional<std::string>& read);

}  // namespace qztsim
