// Where the trace's lines go: a file opened for appending, or standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "module/trace.h"

namespace qztsim {

// Writes every line with its line end in one write of the operating system, without buffering in
// between. A file is opened for appending, so the lines of any number of processes appending to
// it never interleave at any length; lines to standard error are as whole as the system keeps one
// write (to a file opened for appending: whole; to a pipe: whole up to PIPE_BUF bytes). Threads
// writing at once write their lines one after another, each whole: a line written in several
// pieces, to a pipe or terminal, takes the file's lock for all of them.
//
// A line is whole or absent: a file that takes only part of a line (full, or at its size limit)
// has that part taken back, and the first line that cannot be written stops the trace for good,
// so that no later line is glued to a torn one. No write raises a signal (SIGPIPE for a reader
// gone, SIGXFSZ for a file size limit) or waits to open a FIFO that nobody reads.
class TraceFile : public TraceSink {
public:
    // Called once, with the system's reason, when the trace stops.
    using Stopped = std::function<void(const std::string& why)>;

    // Opens path for appending, creating it ("-" is standard error). Returns null, and the
    // reason in why, when it cannot be opened (standard error closed, a FIFO that nobody reads).
    static std::unique_ptr<TraceFile> open(const std::string& path, std::string& why,
                                           Stopped stopped);
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Writes line, which ends in its "\n". On a file on disk a short write is taken back and stops
    // the trace; on a pipe or terminal the rest follows in further writes. A line that cannot be
    // written stops it.
    void write_line(std::string_view line) override;

private:
    struct Output;  ///< the platform's handle of the file

    TraceFile(std::unique_ptr<Output> output, Stopped stopped);
    // Writes bytes with one system call; returns how many it wrote, 0 with the reason in why when
    // it failed.
    static std::size_t write_some(Output& output, std::string_view bytes, std::string& why);
    // Whether the output is a file on disk, where the bytes of one write lie together.
    static bool on_disk(const Output& output);
    // Takes back the last count bytes written to a file on disk while they still end it.
    static void take_back(Output& output, std::size_t count);
    void stop(const std::string& why);

    std::unique_ptr<Output> output_;
    Stopped stopped_;
    std::mutex lock_;      ///< held for each line's writes, and for stopping
    bool writing_ = true;  ///< under lock_
};

// The id of the calling process.
uint64_t current_process_id();

}  // namespace qztsim
