// Writing whole trace lines, the same on every platform.
#include "edges/trace_file.h"

namespace qztsim {

void TraceFile::write_line(std::string_view line) {
    const std::lock_guard hold(lock_);
    if (!writing_) {
        return;
    }
    std::string_view rest = line;
    while (!rest.empty()) {
        std::string why;
        const std::size_t written = write_some(*output_, rest, why);
        if (written == 0) {
            stop(why);
            return;
        }
        rest.remove_prefix(written);
        // A file on disk takes part of a write only when it can take no more; a further write
        // would land after other processes' lines, or after space has been freed, glued to this.
        if (!rest.empty() && on_disk(*output_)) {
            take_back(*output_, written);
            stop("no room for a whole line");
            return;
        }
    }
}

void TraceFile::stop(const std::string& why) {
    writing_ = false;
    if (stopped_) {
        stopped_(why);
    }
}

}  // namespace qztsim
