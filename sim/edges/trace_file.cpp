// Writing whole trace lines, the same on every platform.
#include "edges/trace_file.h"

namespace qztsim {

void TraceFile::write_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t written = write_some(*output_, rest);
        if (written == 0) {
            return;
        }
        rest.remove_prefix(written);
    }
}

}  // namespace qztsim
