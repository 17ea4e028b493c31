// The library and standard error on POSIX systems: its messages go to the descriptor of standard
// error as it is when each is written, so that a program that redirects its standard error finds
// them there, and a trace there leaves it open when it ends.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QZTM6150.h"
#include "QZTM6150Sim.h"
#include "file_text.h"

namespace {

// What the library writes to standard error during calls, with standard error sent to a file of
// name for their while.
template <typename Calls>
std::string standard_error_during(const std::string& name, Calls calls) {
    const int saved = dup(STDERR_FILENO);
    const int file = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_TRUE(saved >= 0 && file >= 0);
    dup2(file, STDERR_FILENO);
    close(file);
    calls();
    dup2(saved, STDERR_FILENO);
    close(saved);
    return file_text(name);
}

// Guards: the messages bound to where standard error went when the library loaded.
TEST(SharedLibraryBadSettings, NamesTheProblemWhereStandardErrorGoesAtTheOpen) {
    uint32_t status = 0;
    const std::string messages =
        standard_error_during("bad_settings_messages.txt", [&] { status = QZT6150MotDevOpen(0); });
    EXPECT_EQ(status, QZTM6150SIM_SETTINGS_INVALID);
    EXPECT_EQ(messages, std::string("QZTM6150: QZTM6150_TRACE=") + std::getenv("QZTM6150_TRACE") +
                            ": cannot be opened: " + std::strerror(ENOENT) + "\n");
}

// Guards: the line of a power-on's trace that stops written nowhere.
TEST(SharedLibraryStandardError, NamesAPowerOnsTraceThatStops) {
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_TRACE=/dev/full"), QZTM6150SIM_SUCCESS);
    const std::string messages = standard_error_during("power_on_trace_stops.txt", [] {
        QZT6150MotDevOpen(0);
        QZT6150MotDevClose(0);
    });
    EXPECT_EQ(messages, std::string("QZTM6150: QZTM6150_TRACE=/dev/full: cannot be written: ") +
                            std::strerror(ENOSPC) + "; tracing stops\n");
}

// Guards: a trace on standard error closing the descriptor when a power-on ends it, after which
// the program's own lines and the library's messages go nowhere.
TEST(SharedLibraryStandardError, StaysOpenWhenATraceOnItEnds) {
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_TRACE=-"), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
    EXPECT_GE(fcntl(STDERR_FILENO, F_GETFD), 0);
}

// Guards: a trace file left open when a power-on ends its trace, so that a reader of a FIFO never
// sees its end and a program that powers on again and again runs out of descriptors.
TEST(SharedLibraryStandardError, ClosesATraceFileThatAPowerOnEnds) {
    const int lowest_free = open("/dev/null", O_RDONLY);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_TRACE=ended.trace"), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
    const int after = open("/dev/null", O_RDONLY);
    close(after);
    EXPECT_EQ(after, lowest_free);
}

// Guards: a trace file that cannot be opened named ahead of the settings before it, where a
// power-on names its problems in the settings' order, the trace file's last.
TEST(SharedLibraryStandardError, NamesATraceFileThatCannotBeOpenedAfterTheSettingsBeforeIt) {
    uint32_t status = 0;
    const std::string messages = standard_error_during("power_on_problems.txt", [&] {
        status = QZTM6150SimPowerOn(
            "QZTM6150_TRACE=no-such-folder/t.trace\n"
            "QZTM6150_SIM_SPEED=fast");
    });
    EXPECT_EQ(status, QZTM6150SIM_SETTINGS_INVALID);
    EXPECT_EQ(messages, std::string("QZTM6150: QZTM6150_SIM_SPEED=fast: not a decimal number\n"
                                    "QZTM6150: QZTM6150_TRACE=no-such-folder/t.trace: cannot be "
                                    "opened: ") +
                            std::strerror(ENOENT) + "\n");
    EXPECT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
}

}  // namespace
