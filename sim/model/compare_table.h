// Continuous compare of one axis: the compare value and the table it steps through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qztsim {

// Returns the length of the strictly rising run that count entries from table start with: count
// when they all rise, else the index of the first entry not above the one before it. Reads no
// entry past that one.
uint32_t compare_entries_rising(const int32_t* table, uint32_t count);

// Register 258 of one axis. Without a table it holds the value last written; with one, the entry
// at the current index. The index only steps upward: to the first entry above the highest position
// observed, or to the last entry. Hardware steps continuously; observing the position at least
// once per monotonic stretch of motion (every move is one) gives the same index, since the highest
// position of the stretch is at one of its ends.
class CompareTable {
public:
    // Sets the value and drops the table (a write of 258, or a reset with value 0).
    void set_value(int32_t value);

    // Takes a non-empty, strictly ascending table; the index starts at its first entry. Throws
    // std::bad_alloc when there is no room for it, leaving the table as it was.
    void load(const int32_t* table, uint32_t count);

    // Steps the index past every entry at or below position_pulses. Costs O(log k) for k entries
    // passed, so a read costs the same for any table size; a read that passes none, as most do,
    // costs three comparisons inline.
    void observe(int64_t position_pulses) {
        if (!entries_.empty() && index_ != entries_.size() - 1 &&
            entries_[index_] <= position_pulses) {
            step_past(position_pulses);
        }
    }

    // Returns the current compare value.
    int32_t value() const { return entries_.empty() ? value_ : entries_[index_]; }

    bool operator==(const CompareTable&) const = default;

private:
    // observe() once the current entry is passed and is not the last.
    void step_past(int64_t position_pulses);

    std::vector<int32_t> entries_;  ///< the module's own copy of the table; empty without one
    std::size_t index_ = 0;         ///< current entry of entries_
    int32_t value_ = 0;             ///< the value without a table, pulses
};

}  // namespace qztsim
