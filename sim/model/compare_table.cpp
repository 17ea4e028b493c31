// Continuous compare stepping by galloping search.
#include "model/compare_table.h"

#include <algorithm>

namespace qztsim {

// Keeps a compare index at the first table entry above the highest position seen. Loading puts it
// on the first entry; from there step_past doubles its stride until it overshoots, then a binary
// search settles it within the last stride.
uint32_t compare_entries_rising(const int32_t* table, uint32_t count) {
    const int32_t* end = table + count;
    const int32_t* out_of_order =
        std::adjacent_find(table, end, [](int32_t a, int32_t b) { return a >= b; });
    return out_of_order == end ? count : static_cast<uint32_t>(out_of_order - table + 1);
}

void CompareTable::set_value(int32_t value) {
    entries_.clear();
    entries_.shrink_to_fit();
    index_ = 0;
    value_ = value;
}

void CompareTable::load(const int32_t* table, uint32_t count) {
    std::vector<int32_t> entries(table, table + count);
    // The copy that can throw is already made, so the swap cannot leave a half-loaded table.
    entries_.swap(entries);
    index_ = 0;
}

void CompareTable::step_past(int64_t position_pulses) {
    const std::size_t last = entries_.size() - 1;
    // Gallop: entries_[index_ + step / 2] is passed; find a step whose entry is not, or the end.
    std::size_t step = 1;
    while (index_ + step < last && entries_[index_ + step] <= position_pulses) {
        step *= 2;
    }
    // For entries 10 to 50 in tens and position 35, step ends at 4, the search covers only index
    // 3, and 40 becomes current.
    const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(index_ + step / 2 + 1);
    const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(std::min(index_ + step, last));
    const auto above = std::upper_bound(begin, end, position_pulses,
                                        [](int64_t p, int32_t entry) { return p < entry; });
    index_ = static_cast<std::size_t>(above - entries_.begin());
}

}  // namespace qztsim
