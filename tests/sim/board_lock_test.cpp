// The module's serialisation: calls under on_board on several boards, and on_every_board beside
// them. Under ThreadSanitizer (CI's preset tsan) a lock left untaken shows as a race on the boards.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "module_harness.h"

namespace qztsim {
namespace {

constexpr int kCallingBoards = 4;
constexpr int kCallsEach = 2000;
constexpr int kWholeModuleTurns = 200;

// Guards: on_every_board passing over a board's lock, so that its work meets a call in progress.
TEST(BoardLocks, OnEveryBoardRunsWhileNoCallIsInProgressOnAnyBoard) {
    Settings settings;
    settings.installed_boards.set();
    ModuleHarness harness(settings);
    Module& module = harness.module;
    std::atomic<int> calls_in_progress{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> callers;
    for (int board = 0; board < kCallingBoards; ++board) {
        callers.emplace_back([&, board] {
            const auto slot = static_cast<uint8_t>(board);
            module.on_board(slot, [&] { return module.dev_open(0, slot); });
            for (int call = 0; call < kCallsEach; ++call) {
                module.on_board(slot, [&] {
                    ++calls_in_progress;
                    const uint32_t status =
                        module.write_register(0, slot, QZT6150_AXIS_X, QZT6150_REG_532, call);
                    --calls_in_progress;
                    return status;
                });
            }
        });
    }
    std::vector<uint32_t> seen(kCallingBoards);  // read under every lock, for ThreadSanitizer
    for (int turn = 0; turn < kWholeModuleTurns; ++turn) {
        module.on_every_board([&] {
            overlaps += calls_in_progress != 0 ? 1 : 0;
            for (int board = 0; board < kCallingBoards; ++board) {
                seen[board] = module.board_state(static_cast<uint8_t>(board)).axes[0].register_532;
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(overlaps, 0);
    for (int board = 0; board < kCallingBoards; ++board) {
        EXPECT_EQ(module.board_state(static_cast<uint8_t>(board)).axes[0].register_532,
                  static_cast<uint32_t>(kCallsEach - 1));
    }
}

}  // namespace
}  // namespace qztsim
