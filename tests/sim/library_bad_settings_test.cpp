// The built shared library loaded with a trace file it cannot open: every open is refused.
#include <gtest/gtest.h>

#include "QZTM6150.h"
#include "QZTM6150Sim.h"

namespace {

TEST(SharedLibraryBadSettings, EveryOpenFailsWhenTheTraceFileCannotBeOpened) {
    EXPECT_EQ(QZT6150MotDevOpen(0), QZTM6150SIM_SETTINGS_INVALID);
    EXPECT_EQ(QZT6150MotDevOpen(0), QZTM6150SIM_SETTINGS_INVALID);
}

}  // namespace
