// Trace files where writing fails: a file size limit, a FIFO whose reader is gone or never came;
// the signals a write holds blocked, by where it writes; and the trace's descriptor and new file
// as the rest of the system sees them. Each test makes the situation in its own process and undoes
// it.
#include "edges/trace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "edges/write_signals_posix.h"
#include "file_text.h"

namespace qztsim {
namespace {

const std::string kLine = "0.000031 QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0\n";
const std::size_t kLineBytes = kLine.size();

// A folder of the test's own, removed with everything in it.
class WorkFolder {
public:
    WorkFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "trace_file_XXXXXX").string();
        path_ = mkdtemp(&pattern[0]) != nullptr ? pattern : "";
    }
    ~WorkFolder() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string lines(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kLine;
    }
    return text;
}

// The reasons the trace gave for stopping.
struct Stops {
    std::vector<std::string> reasons;
    TraceFile::Stopped recorder() {
        return [this](const std::string& why) { reasons.push_back(why); };
    }
};

// Whether signal is blocked in the calling thread or pending.
bool blocked_or_pending(int signal) {
    sigset_t mask;
    sigset_t pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    return sigismember(&mask, signal) == 1 || sigismember(&pending, signal) == 1;
}

// A trace on a FIFO that the test reads, without blocking, until it stops reading.
struct TracedFifo {
    WorkFolder folder;
    std::string path = folder.file("trace.fifo");
    int reader = -1;
    std::string why;
    std::unique_ptr<TraceFile> trace;

    explicit TracedFifo(TraceFile::Stopped stopped) {
        if (mkfifo(path.c_str(), 0600) == 0) {
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        }
        why = reader < 0 ? std::strerror(errno) : "";
        if (reader >= 0) {
            trace = TraceFile::open(path, why, std::move(stopped));
        }
    }
    ~TracedFifo() { stop_reading(); }
    void stop_reading() {
        if (reader >= 0) {
            close(reader);
        }
        reader = -1;
    }
};

struct SizeLimitCase {
    const char* name;
    rlim_t limit;             // bytes
    std::size_t whole_lines;  // that the trace keeps
    std::string reason;       // the trace gives for stopping
};

std::ostream& operator<<(std::ostream& out, const SizeLimitCase& c) {
    return out << c.name;
}

const SizeLimitCase kSizeLimitCases[] = {
    // Guards: the part of the third line that fits left torn, and the rest written later.
    {"MidLine", 2 * kLineBytes + kLineBytes / 2, 2, "no room for a whole line"},
    // Guards: a third line that lacks only its line end left so, the file ending inside a line.
    {"ALineEndShort", 3 * kLineBytes - 1, 2, "no room for a whole line"},
    // Guards: the part of the first line that fits left torn, alone in the file.
    {"InTheFirstLine", kLineBytes / 2, 0, "no room for a whole line"},
    // Guards: SIGXFSZ ending the program at the first write past the limit.
    {"AtLineEnd", 2 * kLineBytes, 2, std::strerror(EFBIG)},
};

class TraceFileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(TraceFileSizeLimit, KeepsWholeLinesAndStopsOnceWithoutASignal) {
    WorkFolder folder;
    const std::string path = folder.file("limited.trace");
    Stops stops;
    std::string why;
    const std::unique_ptr<TraceFile> trace = TraceFile::open(path, why, stops.recorder());
    ASSERT_TRUE(trace) << why;

    rlimit before = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = GetParam().limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    for (int i = 0; i < 4; ++i) {
        trace->write_line(kLine);
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    // Room again: the trace stays stopped, so no line follows a lost one.
    trace->write_line(kLine);

    EXPECT_EQ(file_text(path), lines(GetParam().whole_lines));
    EXPECT_EQ(stops.reasons, std::vector<std::string>{GetParam().reason});
    EXPECT_FALSE(blocked_or_pending(SIGXFSZ));
}

INSTANTIATE_TEST_SUITE_P(Limits, TraceFileSizeLimit, ::testing::ValuesIn(kSizeLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards: SIGPIPE ending the program when the trace's reader goes away.
TEST(TraceFileFifo, StopsOnceWithoutASignalWhenTheReaderGoes) {
    Stops stops;
    TracedFifo fifo(stops.recorder());
    ASSERT_TRUE(fifo.trace) << fifo.why;
    fifo.trace->write_line(kLine);
    char got[256] = {};
    EXPECT_EQ(read(fifo.reader, got, sizeof got), static_cast<ssize_t>(kLineBytes));
    fifo.stop_reading();

    fifo.trace->write_line(kLine);
    fifo.trace->write_line(kLine);
    ASSERT_EQ(stops.reasons.size(), 1u);
    EXPECT_EQ(stops.reasons.front(), "Broken pipe");
    EXPECT_FALSE(blocked_or_pending(SIGPIPE));
}

// Guards: a trace whose stop nobody is told of, as the library's messages are, ending the program
// when it stops.
TEST(TraceFileFifo, StopsQuietlyWhereNobodyIsToldOfIt) {
    TracedFifo fifo(nullptr);
    ASSERT_TRUE(fifo.trace) << fifo.why;
    fifo.stop_reading();
    EXPECT_NO_THROW(fifo.trace->write_line(kLine));
    EXPECT_NO_THROW(fifo.trace->write_line(kLine));
    EXPECT_FALSE(blocked_or_pending(SIGPIPE));
}

// Guards: a write that unblocks, for its while, the signals the program holds blocked, so that one
// pending is delivered, here ending the test; or that unblocks after it the signals it held, though
// the program had blocked them too.
TEST(TraceFileFifo, AWriteLeavesTheSignalsTheProgramBlocksBlocked) {
    TracedFifo fifo(nullptr);
    ASSERT_TRUE(fifo.trace) << fifo.why;
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    raise(SIGUSR1);
    fifo.trace->write_line(kLine);
    sigset_t after;
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), 1);
    EXPECT_TRUE(blocked_or_pending(SIGUSR1));
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    int taken = 0;
    sigwait(&usr1, &taken);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Guards: threads writing at once without the trace's lock, each seeing the reader gone and
// stopping the trace again (a race ThreadSanitizer names even where the count comes out right).
TEST(TraceFileFifo, StopsOnceWhenSeveralThreadsWriteAsTheReaderGoes) {
    Stops stops;
    TracedFifo fifo(stops.recorder());
    ASSERT_TRUE(fifo.trace) << fifo.why;
    fifo.stop_reading();

    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&fifo] {
            for (int line = 0; line < 200; ++line) {
                fifo.trace->write_line(kLine);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(stops.reasons, std::vector<std::string>{"Broken pipe"});
}

// Guards: the open waiting for a reader for ever.
TEST(TraceFileFifo, WithoutAReaderIsRefusedAtOnce) {
    WorkFolder folder;
    const std::string path = folder.file("trace.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string why;
    EXPECT_FALSE(TraceFile::open(path, why, nullptr));
    EXPECT_EQ(why, "a FIFO that no process reads");
}

// Guards: a socket, whose open fails as a FIFO's without a reader does (ENXIO), named as one.
TEST(TraceFileFifo, OnlyAFifoIsNamedAsOneWithoutAReader) {
    WorkFolder folder;
    const std::string path = folder.file("trace.socket");
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::string why;
    EXPECT_FALSE(TraceFile::open(path, why, nullptr));
    close(listener);
    EXPECT_EQ(why, std::strerror(ENXIO));
}

// The signals a write to fd, as the trace makes it now, holds blocked: "SIGPIPE", "SIGXFSZ" or "".
std::string held_for_write_to(int fd) {
    sigset_t held;
    signals_a_write_can_raise(write_target_of(fd), held);
    return std::string(sigismember(&held, SIGPIPE) == 1 ? "SIGPIPE" : "") +
           (sigismember(&held, SIGXFSZ) == 1 ? "SIGXFSZ" : "");
}

// Guards: the masks' two system calls around every write where no signal can come (a regular file
// without a size limit, a device), and a write where one can come without them: a pipe, FIFO or
// socket, or a size limit lowered while the trace is open.
TEST(TraceWriteSignals, AreHeldOnlyWhereTheDestinationCanRaiseThem) {
    rlimit before = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY) {
        GTEST_SKIP() << "the file size limit cannot be lifted here";
    }
    rlimit unlimited = before;
    unlimited.rlim_cur = RLIM_INFINITY;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    WorkFolder folder;
    const std::string fifo = folder.file("trace.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fifo_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int pipe_ends[2] = {-1, -1};
    int sockets[2] = {-1, -1};
    ASSERT_EQ(pipe(pipe_ends), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const int file = ::open(folder.file("t.trace").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int fifo_writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const int device = ::open("/dev/null", O_WRONLY);

    EXPECT_EQ(held_for_write_to(file), "") << "a regular file without a size limit";
    EXPECT_EQ(held_for_write_to(device), "") << "/dev/null";
    EXPECT_EQ(held_for_write_to(pipe_ends[1]), "SIGPIPE") << "a pipe";
    EXPECT_EQ(held_for_write_to(fifo_writer), "SIGPIPE") << "a FIFO";
    EXPECT_EQ(held_for_write_to(sockets[0]), "SIGPIPE") << "a socket";
    rlimit limited = unlimited;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    EXPECT_EQ(held_for_write_to(file), "SIGXFSZ") << "a regular file, its size limit lowered";
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);

    for (const int fd : {file, device, pipe_ends[0], pipe_ends[1], fifo_reader, fifo_writer,
                         sockets[0], sockets[1]}) {
        close(fd);
    }
}

// Guards: the trace taking a closed standard error's descriptor, where whatever the program
// writes to standard error would land in the trace.
TEST(TraceFileDescriptor, IsNoneOfTheStandardOnesWhenOneIsClosed) {
    WorkFolder folder;
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    close(STDERR_FILENO);
    std::string why;
    const std::unique_ptr<TraceFile> trace = TraceFile::open(folder.file("t.trace"), why, nullptr);
    const bool still_closed = fcntl(STDERR_FILENO, F_GETFD) < 0;
    dup2(saved, STDERR_FILENO);
    close(saved);
    ASSERT_TRUE(trace) << why;
    EXPECT_TRUE(still_closed);
}

// Guards: a trace file made with fewer permissions than any other new file, so that others whom
// the umask lets read or write it cannot; umask 002, as many systems set, leaves the group's
// writing to the file.
TEST(TraceFileNew, HasThePermissionsTheUmaskLeaves) {
    WorkFolder folder;
    const std::string path = folder.file("t.trace");
    const mode_t saved = umask(002);
    std::string why;
    const std::unique_ptr<TraceFile> trace = TraceFile::open(path, why, nullptr);
    umask(saved);
    ASSERT_TRUE(trace) << why;
    struct stat file = {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0664u);
}

// Guards: any name that starts with "-" taken as standard error, which "-" alone names.
TEST(TraceFileDescriptor, OnlyADashAloneIsStandardError) {
    const std::string path = "-dash.trace";
    std::filesystem::remove(path);
    std::string why;
    std::unique_ptr<TraceFile> trace = TraceFile::open(path, why, nullptr);
    ASSERT_TRUE(trace) << why;
    trace->write_line(kLine);
    trace.reset();
    EXPECT_EQ(file_text(path), kLine);
    std::filesystem::remove(path);
}

// Guards: standard error taken as a destination that raises no signal, so that a write to a pipe
// there whose reader has gone ends the program with SIGPIPE.
TEST(TraceFileDescriptor, StandardErrorOnAPipeWhoseReaderWentStopsWithoutASignal) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    Stops stops;
    std::string why;
    const std::unique_ptr<TraceFile> trace = TraceFile::open("-", why, stops.recorder());
    if (trace) {
        trace->write_line(kLine);
    }
    dup2(saved, STDERR_FILENO);
    close(saved);
    ASSERT_TRUE(trace) << why;
    EXPECT_EQ(stops.reasons, std::vector<std::string>{"Broken pipe"});
    EXPECT_FALSE(blocked_or_pending(SIGPIPE));
}

// Guards: standard error taken as the trace while it is closed.
TEST(TraceFileDescriptor, StandardErrorIsRefusedWhileClosed) {
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    close(STDERR_FILENO);
    std::string why;
    const std::unique_ptr<TraceFile> trace = TraceFile::open("-", why, nullptr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_FALSE(trace);
    EXPECT_EQ(why, "standard error is closed");
}

// What a program this process runs has open: "ls -l" of its descriptors, each with its target.
std::string program_descriptors() {
    std::string listing;
    FILE* child = popen("ls -l /proc/self/fd/", "r");
    if (child == nullptr) {
        ADD_FAILURE() << "no program run";
        return listing;
    }
    char buffer[256];
    for (std::size_t read = 0; (read = fread(buffer, 1, sizeof buffer, child)) > 0;) {
        listing.append(buffer, read);
    }
    EXPECT_EQ(pclose(child), 0);
    EXPECT_NE(listing.find(" -> "), std::string::npos) << listing;
    return listing;
}

// Guards: a program that the traced process runs inheriting the trace, where it would hold a
// FIFO's reader from its end of file after the traced process has ended; also when the trace's
// descriptor is moved off a closed standard input's.
TEST(TraceFileDescriptor, IsNotInheritedByAProgramTheProcessRuns) {
    for (const bool input_closed : {false, true}) {
        SCOPED_TRACE(input_closed ? "standard input closed" : "standard input open");
        WorkFolder folder;
        const std::string path = folder.file("t.trace");
        const int saved = dup(STDIN_FILENO);
        ASSERT_GE(saved, 0);
        if (input_closed) {
            close(STDIN_FILENO);
        }
        std::string why;
        const std::unique_ptr<TraceFile> trace = TraceFile::open(path, why, nullptr);
        dup2(saved, STDIN_FILENO);
        close(saved);
        ASSERT_TRUE(trace) << why;
        const std::string listing = program_descriptors();
        EXPECT_EQ(listing.find(path), std::string::npos) << listing;
    }
}

}  // namespace
}  // namespace qztsim
