// A trace sink that keeps every line in memory, for the tests and the fuzzer to read back in the
// same process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "module/trace.h"

namespace qztsim {

class CollectedTrace : public TraceSink {
public:
    void write_line(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

}  // namespace qztsim
