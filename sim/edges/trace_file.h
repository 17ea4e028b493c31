// Where the trace's lines go: a file opened for appending, or standard error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "module/trace.h"

namespace qztsim {

// Writes every line with its line end in one write of the operating system, without buffering in
// between. A file is opened for appending, so the lines of any number of processes appending to
// it never interleave at any length; lines to standard error are as whole as the system keeps one
// write (to a file opened for appending: whole; to a pipe: whole up to PIPE_BUF bytes). Like the
// module, it serves one calling thread at a time.
class TraceFile : public TraceSink {
public:
    // Opens path for appending, creating it ("-" is standard error). Returns null, and the
    // system's reason in why, when it cannot be opened.
    static std::unique_ptr<TraceFile> open(const std::string& path, std::string& why);
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Writes line and "\n". Only after a short write (a pipe, a full disk) does the rest follow in
    // further writes; a line that cannot be written is lost.
    void write_line(std::string_view line) override;

private:
    struct Output;  ///< the platform's handle of the file

    explicit TraceFile(std::unique_ptr<Output> output);
    // Writes bytes with one system call; returns how many it wrote, 0 when it failed.
    static std::size_t write_some(Output& output, std::string_view bytes);

    std::unique_ptr<Output> output_;
};

}  // namespace qztsim
