// The built shared library loaded with a trace file it cannot open: every open is refused.
#include <gtest/gtest.h>

#include "QZTM6150.h"
#include "module/status.h"

namespace {

TEST(SharedLibraryBadSettings, EveryOpenFailsWhenTheTraceFileCannotBeOpened) {
    EXPECT_EQ(QZT6150MotDevOpen(0), qztsim::kSettingsInvalid);
    EXPECT_EQ(QZT6150MotDevOpen(0), qztsim::kSettingsInvalid);
}

}  // namespace
