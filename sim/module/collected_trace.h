// A trace sink that keeps every line, for tests and fuzzers to read back.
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
