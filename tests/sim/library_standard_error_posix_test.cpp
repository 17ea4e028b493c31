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

// Guards: the messages bound to where standard error went when the library loaded.
TEST(SharedLibraryBadSettings, NamesTheProblemWhereStandardErrorGoesAtTheOpen) {
    const std::string path = "bad_settings_messages.txt";
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    const uint32_t status = QZT6150MotDevOpen(0);
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(status, QZTM6150SIM_SETTINGS_INVALID);
    EXPECT_EQ(file_text(path), std::string("QZTM6150: QZTM6150_TRACE=") +
                                   std::getenv("QZTM6150_TRACE") +
                                   ": cannot be opened: " + std::strerror(ENOENT) + "\n");
}

// Guards: a trace on standard error closing the descriptor when a power-on ends it, after which
// the program's own lines and the library's messages go nowhere.
TEST(SharedLibraryStandardError, StaysOpenWhenATraceOnItEnds) {
    ASSERT_EQ(QZTM6150SimPowerOn("QZTM6150_TRACE=-"), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(QZTM6150SimPowerOn(""), QZTM6150SIM_SUCCESS);
    EXPECT_GE(fcntl(STDERR_FILENO, F_GETFD), 0);
}

}  // namespace
