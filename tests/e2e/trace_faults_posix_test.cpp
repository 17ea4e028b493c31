// A program tracing where the trace cannot go as asked: a full device, a FIFO that nobody reads,
// standard error closed; or where a write waits and a signal interrupts it. It runs on as it would
// untraced, and the module says why in one place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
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

// Reads what the FIFO at fd (opened without waiting) gets, a little at a time with pauses, so that
// its writer waits; until writerEnded is set and nothing more comes.
std::string ReadSlowly(int fd, const std::atomic<bool>& writerEnded) {
    std::string bytes;
    char chunk[512];
    for (;;) {
        const ssize_t count = read(fd, chunk, sizeof chunk);
        if (count > 0) {
            bytes.append(chunk, static_cast<std::size_t>(count));
        } else if (writerEnded) {
            return bytes;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Guards: a write that a signal interrupts before it wrote anything not made again, which stopped
// the trace as if it could not be written.
TEST(TraceFaults, AWriteInterruptedByASignalIsMadeAgain) {
    const std::string fifo = FreshWorkFile("slowly_read.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reading = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reading, 0);
    std::atomic<bool> writerEnded{false};
    std::string traced;
    std::thread reader([&] { traced = ReadSlowly(reading, writerEnded); });
    const std::string errors = FreshWorkFile("signalled_writer.err");
    ChildProcess run({ProgramPath("signalled_trace_writer")}, {{"QZTM6150_TRACE", fifo}}, errors);
    EXPECT_TRUE(run.started());
    const int status = run.Wait();
    writerEnded = true;
    reader.join();
    close(reading);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(SameLines({}, TraceLines(errors)));

    const std::string trace = FreshWorkFile("signalled_writer.trace");
    std::ofstream(trace, std::ios::binary) << traced;
    std::vector<std::string> expected = {"QZT6150MotDevOpen(0) = 0x0000"};
    expected.insert(expected.end(), 5000, "QZT6150MotRdReg(0, 1, 257) = 0x0000 -> 0");
    expected.push_back("QZT6150MotDevClose(0) = 0x0000");
    EXPECT_TRUE(SameLines(expected, TraceCalls(trace)));
}

}  // namespace
