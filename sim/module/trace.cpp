// Formatting of trace lines.
#include "module/trace.h"

#include <charconv>
#include <limits>

namespace qztsim {
namespace {

// "%.6f" of any finite time: a sign, up to 309 whole digits, the point and six decimals. A fast
// simulation reaches times of many digits.
constexpr std::size_t kTimeTextSize = 1 + std::numeric_limits<double>::max_exponent10 + 1 + 1 + 6;
// Room for a line of no table: the time, the longest name and nine arguments, the status and an
// axis state read, so that most lines take one allocation.
constexpr std::size_t kLineTextSize = 192;
// The most characters one entry of a table takes in the line: its separator, a sign, ten digits.
constexpr std::size_t kEntryTextSize = 1 + 1 + 10;

}  // namespace

TraceLine::TraceLine(double time_s, Operation operation) {
    text_.reserve(kLineTextSize);
    char time[kTimeTextSize];
    // As printf's "%.6f", without the locale.
    char* end = std::to_chars(time, time + sizeof time, time_s, std::chars_format::fixed, 6).ptr;
    text_.append(time, end);
    text_ += ' ';
    text_ += operation_name(operation);
    text_ += '(';
}

void TraceLine::number(int64_t value) {
    char digits[std::numeric_limits<int64_t>::digits10 + 2];
    text_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void TraceLine::argument(int32_t value) {
    text_ += separator_;
    separator_ = ", ";
    number(value);
}

void TraceLine::table(const int32_t* table, uint32_t count, uint32_t entries_read) {
    text_ += separator_;
    separator_ = ", ";
    if (table == nullptr) {
        text_ += "NULL";
        return;
    }
    // One reservation for every entry read, so the line grows in one pass.
    text_.reserve(text_.size() + std::size_t{entries_read} * kEntryTextSize + kLineTextSize);
    text_ += '[';
    for (uint32_t i = 0; i < entries_read; ++i) {
        if (i > 0) {
            text_ += ' ';
        }
        number(table[i]);
    }
    if (entries_read < count) {
        text_ += entries_read > 0 ? " <" : "<";
        number(count - entries_read);
        text_ += " not read>";
    }
    text_ += ']';
}

void TraceLine::status(uint32_t status) {
    text_ += ") = 0x";
    char digits[8];
    char* end = std::to_chars(digits, digits + sizeof digits, status, 16).ptr;
    for (auto width = end - digits; width < 4; ++width) {
        text_ += '0';
    }
    text_.append(digits, end);
}

void TraceLine::read_word(uint32_t word) {
    text_ += " -> ";
    number(static_cast<int32_t>(word));
}

void TraceLine::read_axis_state(const QZTM6150SimAxisState& state) {
    text_ += " -> position ";
    number(state.position);
    text_ += ", target ";
    number(state.target);
    text_ += ", moving ";
    number(state.moving);
    text_ += ", at_limit ";
    number(state.at_limit);
}

std::string_view TraceLine::finish() {
    text_ += '\n';
    return text_;
}

}  // namespace qztsim
