// The call trace: one line per library call, built in one buffer, and the sink that receives it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "QZTM6150Sim.h"
#include "module/operation.h"

namespace qztsim {

// Receives finished trace lines, each with its line end "\n".
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void write_line(std::string_view line) = 0;
};

// One call's trace line, built in the call's order, each piece formatted straight into the line:
//   <time_s> <name>(<arguments>) = 0x<status>[ -> <read>]
// time_s prints with six decimals, the status with at least four hex digits. A line of no table
// is built inside the object, a longer one in one allocation made when the table's size is known.
class TraceLine {
public:
    // Starts the line of a call of operation made at time_s.
    TraceLine(double time_s, Operation operation);
    TraceLine(const TraceLine&) = delete;
    TraceLine& operator=(const TraceLine&) = delete;

    // Adds the call's next arguments: each a 32-bit value, shown signed in decimal.
    template <typename... Values>
    void arguments(Values... values) {
        (argument(static_cast<int32_t>(values)), ...);
    }
    // Adds a compare table argument of count entries, of which the module read the first
    // entries_read (at most count) deciding the call: "[e0 e1 ...]" with the entries read,
    // followed by "<N not read>" when N entries were not; "[]" for none, "NULL" for a null table.
    // Reads only the entries read, so a count beyond the caller's array, which the module refuses
    // at the first entry out of order, is traced without reading past the array.
    void table(const int32_t* table, uint32_t count, uint32_t entries_read);
    // Ends the arguments with the call's status: ") = 0x<status>".
    void status(uint32_t status);
    // After the status, what a successful call read into the caller's memory, whose address the
    // line leaves out: " -> <word>", shown signed, or
    // " -> position <p>, target <t>, moving <0|1>, at_limit <0|1>".
    void read_word(uint32_t word);
    void read_axis_state(const QZTM6150SimAxisState& state);

    // Returns the whole line, with its line end.
    std::string_view finish();

private:
    void argument(int32_t value);
    // Appends the value in decimal, or the text, making room for it first.
    void number(int64_t value);
    void text(std::string_view text);
    // Makes room for count more characters, moving the line to the heap when it lacks it.
    void make_room(std::size_t count) {
        if (static_cast<std::size_t>(limit_ - end_) < count) {
            move_to_heap(count);
        }
    }
    void move_to_heap(std::size_t count);

    std::array<char, 256> storage_;  ///< where a line of no table lies: almost every line
    std::unique_ptr<char[]> heap_;   ///< where a longer line lies, when it needs one
    char* begin_ = storage_.data();  ///< the line so far: begin_ to end_
    char* end_ = begin_;
    char* limit_ = begin_ + storage_.size();  ///< the end of the room the line has
    const char* separator_ = "";              ///< before the next argument: none before the first
};

}  // namespace qztsim
