// The library's messages on POSIX systems: they go to the descriptor of standard error as it is
// when each is written, so that a program that redirects its standard error finds them there.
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

}  // namespace
