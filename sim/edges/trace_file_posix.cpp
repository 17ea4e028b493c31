// TraceFile on POSIX systems: a descriptor opened with O_APPEND, or standard error's.
#include "edges/trace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qztsim {

struct TraceFile::Output {
    int fd;
    bool owned;  ///< fd was opened here and is closed with the trace
};

TraceFile::TraceFile(std::unique_ptr<Output> output) : output_(std::move(output)) {}

std::unique_ptr<TraceFile> TraceFile::open(const std::string& path, std::string& why) {
    if (path == "-") {
        return std::unique_ptr<TraceFile>(
            new TraceFile(std::make_unique<Output>(Output{STDERR_FILENO, false})));
    }
    // O_APPEND: each write goes to the end of the file as one piece, whoever else appends.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TraceFile>(new TraceFile(std::make_unique<Output>(Output{fd, true})));
}

TraceFile::~TraceFile() {
    if (output_->owned) {
        close(output_->fd);
    }
}

std::size_t TraceFile::write_some(Output& output, std::string_view bytes) {
    for (;;) {
        const ssize_t written = write(output.fd, bytes.data(), bytes.size());
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        // EINTR: a signal came before anything was written, so the line is still whole.
        if (errno != EINTR) {
            return 0;
        }
    }
}

}  // namespace qztsim
