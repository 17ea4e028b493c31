// A program with a timer signal handled without SA_RESTART, so that the signal interrupts a write
// it is blocked in, as a program of one's own may have it: it opens board 0, reads the logical
// position of X kReads times while the timer fires every millisecond, and closes the board. With
// the trace on a pipe that is read slowly, its traced writes block and are interrupted. Exits 0
// when every call succeeded, else 2.
#include <signal.h>
#include <sys/time.h>

#include <cstdint>

#include "QZTM6150.h"

namespace {

const int kReads = 5000;

void on_timer(int /*signal*/) {}

}  // namespace

int main() {
    struct sigaction timer {};
    timer.sa_handler = on_timer;  // no SA_RESTART: a write the signal interrupts fails with EINTR
    sigaction(SIGALRM, &timer, nullptr);
    const itimerval every_millisecond{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every_millisecond, nullptr);
    bool failed = QZT6150MotDevOpen(0) != QZT6150_SUCCESS;
    for (int read = 0; read < kReads; ++read) {
        uint32_t position = 0;
        failed = QZT6150MotRdReg(0, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &position) !=
                     QZT6150_SUCCESS ||
                 failed;
    }
    failed = QZT6150MotDevClose(0) != QZT6150_SUCCESS || failed;
    return failed ? 2 : 0;
}
