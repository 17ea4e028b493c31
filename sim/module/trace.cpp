// Formatting of trace lines.
#include "module/trace.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace qztsim {
namespace {

// "%.6f " of any finite time: a sign, up to 309 whole digits, the point, six decimals, the space
// and the terminating null. A fast simulation reaches times of many digits.
constexpr std::size_t kTimeTextSize =
    1 + std::numeric_limits<double>::max_exponent10 + 1 + 1 + 6 + 1 + 1;

}  // namespace

// The cast keeps the 32 bits and reads them as two's complement, so 0xFFFFFFFF gives "-1".
std::string trace_word(uint32_t word) {
    return std::to_string(static_cast<int32_t>(word));
}

// Null is tested before the counts, so a null table prints "NULL" whatever count says. With
// entries 50, 100, 90 and 120 of which three were read, the text is "[50 100 90 <1 not read>]".
std::string trace_table(const int32_t* table, uint32_t count, uint32_t entries_read) {
    if (table == nullptr) {
        return "NULL";
    }
    std::string text = "[";
    // Empty until an entry has been written, so no space follows the bracket: with nothing read of
    // four entries the text is "[<4 not read>]".
    const char* separator = "";
    for (uint32_t i = 0; i < entries_read; ++i) {
        text += separator;
        text += std::to_string(table[i]);
        separator = " ";
    }
    // Also keeps the unsigned subtraction below from wrapping.
    if (entries_read < count) {
        text += separator;
        text += "<" + std::to_string(count - entries_read) + " not read>";
    }
    return text + "]";
}

std::string trace_axis_state(const QZTM6150SimAxisState& state) {
    return "position " + std::to_string(state.position) + ", target " +
           std::to_string(state.target) + ", moving " + std::to_string(state.moving) +
           ", at_limit " + std::to_string(state.at_limit);
}

std::string trace_line(double time_s, Operation operation,
                       const std::vector<std::string>& arguments, uint32_t status,
                       const std::optional<std::string>& read) {
    char time[kTimeTextSize];
    std::snprintf(time, sizeof time, "%.6f ", time_s);
    std::string line = time;
    line += operation_name(operation);
    line += '(';
    const char* separator = "";
    for (const std::string& argument : arguments) {
        line += separator;
        line += argument;
        separator = ", ";
    }
    // Room to spare: six characters, at most eight hex digits and the null. The 04 is a minimum
    // width, so a larger status prints in full.
    char result[32];
    std::snprintf(result, sizeof result, ") = 0x%04" PRIx32, status);
    line += result;
    // Tests whether a value is present, not whether its text is empty.
    if (read) {
        line += " -> " + *read;
    }
    return line;
}

}  // namespace qztsim
