// A program that traces a fixed run of calls, one of several run at once by the shared-trace tests.
// It reads its board number from standard input first, so that the test can start every copy
// before any of them calls. Then it opens the board, loads the demo's compare table (a trace line
// of about 5.8 KB, longer than any buffer or pipe keeps whole on its own) and reads the position
// (a short line) kRounds times, closes the board, and prints how many calls it made. Exits with 0
// when every call succeeded, else 2.
#include <cstdint>
#include <cstdio>

#include "QZTM6150.h"
#include "compare_demo_values.h"

namespace {

const int kRounds = 100;

}  // namespace

int main() {
    int board = 0;
    if (std::scanf("%d", &board) != 1) {
        return 2;
    }
    int32_t table[kCompareTableEntries];
    for (int i = 0; i < kCompareTableEntries; ++i) {
        table[i] = kCompareTableStep_pulses * (i + 1);
    }
    const auto b = static_cast<uint8_t>(board);
    int calls = 0;
    bool failed = false;
    const auto call = [&](uint32_t status) {
        ++calls;
        failed = failed || status != QZT6150_SUCCESS;
    };
    call(QZT6150MotDevOpen(b));
    for (int round = 0; round < kRounds; ++round) {
        call(QZT6150BuildCompTable(b, QZT6150_AXIS_X, table, kCompareTableEntries));
        uint32_t position = 0;
        call(QZT6150MotRdReg(b, QZT6150_AXIS_X, QZT6150_REG_LOGICAL_POSITION, &position));
    }
    call(QZT6150MotDevClose(b));
    std::printf("%d\n", calls);
    return failed ? 2 : 0;
}
