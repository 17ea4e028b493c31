// Which signals a write to the trace's descriptor can raise.
#include "edges/write_signals_posix.h"

#include <sys/resource.h>
#include <sys/stat.h>

namespace qztsim {

WriteTarget write_target_of(int fd) {
    struct stat file = {};
    if (fstat(fd, &file) != 0) {
        return WriteTarget::kOther;
    }
    if (S_ISREG(file.st_mode)) {
        return WriteTarget::kRegularFile;
    }
    return S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode) ? WriteTarget::kPipe
                                                            : WriteTarget::kOther;
}

bool signals_a_write_can_raise(WriteTarget target, sigset_t& signals) {
    sigemptyset(&signals);
    switch (target) {
        case WriteTarget::kRegularFile: {
            rlimit limit = {};
            // A limit that cannot be read is taken as one that can be reached.
            if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
                sigaddset(&signals, SIGXFSZ);
                return true;
            }
            return false;
        }
        case WriteTarget::kPipe:
            sigaddset(&signals, SIGPIPE);
            return true;
        case WriteTarget::kOther:
            return false;
    }
    return false;
}

}  // namespace qztsim
