// Formatting of trace lines.
#include "module/trace.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace qztsim {
namespace {

// "%.6f" of any finite time: a sign, up to 309 whole digits, the point and six decimals. A fast
// simulation reaches times of many digits.
constexpr std::size_t kTimeTextSize = 1 + std::numeric_limits<double>::max_exponent10 + 1 + 1 + 6;
// The most characters a number of 64 bits takes in decimal, its sign included.
constexpr std::size_t kNumberTextSize = std::numeric_limits<int64_t>::digits10 + 2;
// The most characters one entry of a table takes in the line: its separator, a sign, ten digits.
constexpr std::size_t kEntryTextSize = 1 + 1 + std::numeric_limits<int32_t>::digits10 + 1;

constexpr int kMantissaBits = 52;
constexpr int kExponentBias = 1023;
// time_s's exponent as a double holds it, its sign bit above it.
int biased_exponent_of(double time_s) {
    return static_cast<int>(std::bit_cast<uint64_t>(time_s) >> kMantissaBits);
}

// Whether time_s lies from 2^-10 s to 2^32 s (136 years), as almost every call's time does: such a
// time is formatted in integers and takes at most kShortTimeTextSize characters.
bool is_short_time(double time_s) {
    const int biased_exponent = biased_exponent_of(time_s);
    return biased_exponent >= kExponentBias - 10 && biased_exponent < kExponentBias + 32;
}
// Ten whole digits, the point and six decimals.
constexpr std::size_t kShortTimeTextSize = 10 + 1 + 6;

// Writes time_s from end as printf's "%.6f" writes it, and returns the new end; limit is the end
// of the room. A short time is rounded to whole microseconds in 64-bit integers, exactly, half to
// even as printf rounds; std::to_chars, which takes any other, costs a traced call several times
// as much, its tables cold after the system calls of the last one.
char* time_text(char* end, char* limit, double time_s) {
    if (!is_short_time(time_s)) {
        return std::to_chars(end, limit, time_s, std::chars_format::fixed, 6).ptr;
    }
    const auto bits = std::bit_cast<uint64_t>(time_s);
    const int biased_exponent = biased_exponent_of(time_s);
    // time_s = mantissa / 2^shift, so time_s * 10^6 = mantissa * 15625 / 2^(shift - 6), with the
    // product in two 32-bit halves: product = high * 2^32 + low.
    const uint64_t mantissa =
        (bits & ((uint64_t{1} << kMantissaBits) - 1)) | (uint64_t{1} << kMantissaBits);
    const int shift = kExponentBias + kMantissaBits - biased_exponent - 6;  // 15 to 56
    uint64_t high = (mantissa >> 32) * 15625;
    uint64_t low = (mantissa & 0xFFFFFFFF) * 15625;
    high += low >> 32;
    low &= 0xFFFFFFFF;
    uint64_t micros = 0;  // product / 2^shift
    uint64_t rest = 0;    // product % 2^shift
    if (shift < 32) {
        micros = (high << (32 - shift)) | (low >> shift);
        rest = low & ((uint64_t{1} << shift) - 1);
    } else {
        micros = high >> (shift - 32);
        rest = ((high & ((uint64_t{1} << (shift - 32)) - 1)) << 32) | low;
    }
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (micros & 1) != 0)) {
        ++micros;
    }
    end = std::to_chars(end, limit, micros / 1'000'000).ptr;
    *end++ = '.';
    uint64_t decimals = micros % 1'000'000;
    for (int digit = 5; digit >= 0; --digit) {
        end[digit] = static_cast<char>('0' + decimals % 10);
        decimals /= 10;
    }
    return end + 6;
}

}  // namespace

void TraceLine::move_to_heap(std::size_t count) {
    const std::size_t size = static_cast<std::size_t>(end_ - begin_);
    const std::size_t room = std::max(2 * static_cast<std::size_t>(limit_ - begin_), size + count);
    std::unique_ptr<char[]> moved(new char[room]);
    std::memcpy(moved.get(), begin_, size);
    heap_ = std::move(moved);
    begin_ = heap_.get();
    end_ = begin_ + size;
    limit_ = begin_ + room;
}

inline void TraceLine::text(std::string_view text) {
    make_room(text.size());
    end_ = std::copy(text.begin(), text.end(), end_);
}

inline void TraceLine::number(int64_t value) {
    make_room(kNumberTextSize);
    end_ = std::to_chars(end_, limit_, value).ptr;
}

TraceLine::TraceLine(double time_s, Operation operation) {
    make_room(is_short_time(time_s) ? kShortTimeTextSize : kTimeTextSize);
    end_ = time_text(end_, limit_, time_s);
    text(" ");
    text(operation_name(operation));
    text("(");
}

void TraceLine::argument(int32_t value) {
    text(separator_);
    separator_ = ", ";
    number(value);
}

void TraceLine::table(const int32_t* table, uint32_t count, uint32_t entries_read) {
    text(separator_);
    separator_ = ", ";
    if (table == nullptr) {
        text("NULL");
        return;
    }
    // Room for every entry read at once, so that the entries go in one pass, unchecked.
    make_room(1 + std::size_t{entries_read} * kEntryTextSize);
    *end_++ = '[';
    for (uint32_t i = 0; i < entries_read; ++i) {
        if (i > 0) {
            *end_++ = ' ';
        }
        end_ = std::to_chars(end_, limit_, table[i]).ptr;
    }
    if (entries_read < count) {
        text(entries_read > 0 ? " <" : "<");
        number(count - entries_read);
        text(" not read>");
    }
    text("]");
}

void TraceLine::status(uint32_t status) {
    text(") = 0x");
    char digits[8];
    char* end = std::to_chars(digits, digits + sizeof digits, status, 16).ptr;
    for (auto width = end - digits; width < 4; ++width) {
        text("0");
    }
    text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TraceLine::read_word(uint32_t word) {
    text(" -> ");
    number(static_cast<int32_t>(word));
}

void TraceLine::read_axis_state(const QZTM6150SimAxisState& state) {
    text(" -> position ");
    number(state.position);
    text(", target ");
    number(state.target);
    text(", moving ");
    number(state.moving);
    text(", at_limit ");
    number(state.at_limit);
}

std::string_view TraceLine::finish() {
    text("\n");
    return std::string_view(begin_, static_cast<std::size_t>(end_ - begin_));
}

}  // namespace qztsim
