// A program tracing where the trace cannot go as asked: a full device, a FIFO that nobody reads,
// standard error closed. It runs on as it would untraced, and the module says why in one place.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "e2e_files.h"
#include "text_diff.h"

namespace {

// ExtModeDemo's input for a whole run on board 0: the board, then its three waits.
const char kWholeRun[] = "0\n\n\n\n";

// Guards: the lost lines glued together or reported once per call; the program stopped.
TEST(TraceFaults, AFullDeviceStopsTheTraceWithOneLine) {
    const std::string errors = FreshWorkFile("full_device.err");
    ChildProcess run({ProgramPath("ExtModeDemo")}, {{"QZTM6150_TRACE", "/dev/full"}}, errors);
    ASSERT_TRUE(run.started());
    run.Write(kWholeRun);
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_TRUE(SameText(ExpectedText("extmode/normal.out"), run.output()));
    EXPECT_TRUE(
        SameLines({"QZTM6150: QZTM6150_TRACE=/dev/full: cannot be written: No space left on "
                   "device; tracing stops"},
                  TraceLines(errors)));
}

// Guards: the program hanging at load, before its banner, for a reader that never comes.
TEST(TraceFaults, AFifoThatNobodyReadsIsARefusedSetting) {
    const std::string fifo = FreshWorkFile("unread.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string errors = FreshWorkFile("unread_fifo.err");
    ChildProcess run({ProgramPath("ExtModeDemo")}, {{"QZTM6150_TRACE", fifo}}, errors);
    ASSERT_TRUE(run.started());
    run.Write(kWholeRun);
    EXPECT_EQ(run.Wait(), 1);
    const std::string problem =
        "QZTM6150: QZTM6150_TRACE=" + fifo + ": cannot be opened: a FIFO that no process reads";
    EXPECT_TRUE(SameLines({problem, problem}, TraceLines(errors)));
}

// Guards: the problem lines meant for a closed standard error landing in the trace, as when the
// trace file took standard error's descriptor (held on its own by TraceFileDescriptor).
TEST(TraceFaults, WithStandardErrorClosedTheTraceHoldsOnlyTraceLines) {
    const std::string trace = FreshWorkFile("closed_standard_error.trace");
    ChildProcess run({ProgramPath("ExtModeDemo")},
                     {{"QZTM6150_TRACE", trace}, {"QZTM6150_SIM_SPEED", "fast"}}, kErrorClosed);
    ASSERT_TRUE(run.started());
    run.Write(kWholeRun);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_TRUE(SameLines({"QZT6150MotDevOpen(0) = 0x0105"}, TraceCalls(trace)));
    EXPECT_EQ(TraceLines(trace).size(), 1u);
}

}  // namespace
