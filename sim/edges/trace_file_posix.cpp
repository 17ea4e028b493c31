// TraceFile on POSIX systems: a descriptor opened with O_APPEND, or standard error's.
#include "edges/trace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "edges/write_signals_posix.h"

namespace qztsim {
namespace {

// The first descriptor that is none of standard input, output and error.
constexpr int kFirstOwnDescriptor = 3;

// Why path could not be opened, errno being the system's reason.
std::string open_failure(const std::string& path) {
    const int error = errno;
    struct stat file = {};
    if (error == ENXIO && stat(path.c_str(), &file) == 0 && S_ISFIFO(file.st_mode)) {
        return "a FIFO that no process reads";
    }
    return std::strerror(error);
}

// Opens path to append without waiting for a reader of a FIFO; writes then wait as usual. The
// descriptor is never standard input, output or error, even when one of them is closed, so that
// nothing the program writes there lands in the trace. Returns -1, with the reason in why, when
// it cannot.
int open_for_appending(const std::string& path, std::string& why) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        why = open_failure(path);
        return -1;
    }
    if (fd < kFirstOwnDescriptor) {
        const int own = fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
        if (own < 0) {
            why = std::strerror(errno);
        }
        close(fd);
        fd = own;
    }
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    if (fd >= 0 && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)) {
        why = std::strerror(errno);
        close(fd);
        fd = -1;
    }
    return fd;
}

// Writes once, again only when a signal came before anything was written, so that the line is
// still whole; returns what write returned, with errno as it left it.
ssize_t write_once(int fd, std::string_view bytes) {
    ssize_t written = -1;
    do {
        written = write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    return written;
}

// Discards each of the held signals that a write raised, unless the thread had blocked it before
// the write: then it may be the program's own and stays pending.
void discard_raised(const sigset_t& held, const sigset_t& before) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (const int raised : {SIGPIPE, SIGXFSZ}) {
        if (sigismember(&held, raised) == 1 && sigismember(&pending, raised) == 1 &&
            sigismember(&before, raised) == 0) {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, raised);
            int taken = 0;
            sigwait(&only, &taken);
        }
    }
}

// What write_some returns for a write that returned written, error being its errno: the bytes
// written, or 0 with the reason in why.
std::size_t written_or_why(ssize_t written, int error, std::string& why) {
    if (written <= 0) {
        why = written < 0 ? std::strerror(error) : "nothing written";
        return 0;
    }
    return static_cast<std::size_t>(written);
}

}  // namespace

struct TraceFile::Output {
    int fd;
    bool owned;          ///< fd was opened here and is closed with the trace
    WriteTarget target;  ///< what fd is, and so which signals a write to it can raise
};

TraceFile::TraceFile(std::unique_ptr<Output> output, Stopped stopped)
    : output_(std::move(output)), stopped_(std::move(stopped)) {}

std::unique_ptr<TraceFile> TraceFile::open(const std::string& path, std::string& why,
                                           Stopped stopped) {
    if (path == "-") {
        if (fcntl(STDERR_FILENO, F_GETFD) < 0) {
            why = "standard error is closed";
            return nullptr;
        }
        return std::unique_ptr<TraceFile>(new TraceFile(
            std::make_unique<Output>(Output{STDERR_FILENO, false, write_target_of(STDERR_FILENO)}),
            std::move(stopped)));
    }
    // O_APPEND: each write goes to the end of the file as one piece, whoever else appends.
    const int fd = open_for_appending(path, why);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<TraceFile>(new TraceFile(
        std::make_unique<Output>(Output{fd, true, write_target_of(fd)}), std::move(stopped)));
}

TraceFile::~TraceFile() {
    if (output_->owned) {
        close(output_->fd);
    }
}

// The signals the write can raise (SIGPIPE on a pipe that nobody reads any more, SIGXFSZ at the
// file size limit) are held blocked in the calling thread for the write, so that it fails (EPIPE,
// EFBIG) instead of ending the program; the program's own handling of them is untouched. Where
// neither can come, the write goes ahead alone.
std::size_t TraceFile::write_some(Output& output, std::string_view bytes, std::string& why) {
    sigset_t held;
    if (!signals_a_write_can_raise(output.target, held)) {
        const ssize_t written = write_once(output.fd, bytes);
        return written_or_why(written, errno, why);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    const ssize_t written = write_once(output.fd, bytes);
    const int error = errno;
    if (written < 0 || static_cast<std::size_t>(written) < bytes.size()) {
        discard_raised(held, before);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return written_or_why(written, error, why);
}

bool TraceFile::on_disk(const Output& output) {
    return output.target == WriteTarget::kRegularFile;
}

// With O_APPEND the offset after a write is the end of what it wrote; only while that is still
// the end of the file are the last count bytes this write's.
void TraceFile::take_back(Output& output, std::size_t count) {
    const off_t end = lseek(output.fd, 0, SEEK_CUR);
    struct stat file = {};
    if (end >= static_cast<off_t>(count) && fstat(output.fd, &file) == 0 && file.st_size == end) {
        static_cast<void>(ftruncate(output.fd, end - static_cast<off_t>(count)));
    }
}

uint64_t current_process_id() {
    return static_cast<uint64_t>(getpid());
}

}  // namespace qztsim
