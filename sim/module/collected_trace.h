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
    void write_line(std::string_view line) override {
        line.remove_suffix(line.ends_with('\n') ? 1 : 0);
        lines.emplace_back(line);
    }
    std::vector<std::string> lines;  ///< every line written, without its line end
};

}  // namespace qztsim
