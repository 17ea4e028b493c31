// The board prompt of the shared frame, driven through ExtModeDemo, whose whole output is fixed.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_session.h"
#include "e2e_files.h"
#include "text_diff.h"

namespace {

const char kPromptLine[] = " Please input BoardID (the range is from 0 to 15)\n";
const int kInputEnded = -1;

struct PromptCase {
    const char* name;
    std::string input;  // all of it, then end of input
    int outOfRangeLines;
    int board;  // the board opened, or kInputEnded
};

std::ostream& operator<<(std::ostream& out, const PromptCase& c) {
    return out << c.name;
}

// The ExtModeDemo waits that follow an accepted entry: two prompts and the last.
const std::string kKeys = "\n\n\n";

const PromptCase kCases[] = {
    // Guards: the range ends themselves refused.
    {"Zero", "0\n" + kKeys, 0, 0},
    {"Fifteen", "15\n" + kKeys, 0, 15},
    // Guards: 16 accepted, or -1 taken as board 255; the prompt printed again.
    {"SixteenThenMinusOne", "16\n-1\n4\n" + kKeys, 2, 4},
    // Guards: a letter consumed without its one-character read, or the whole line drained.
    {"Letters", "abc\n2\n" + kKeys, 3, 2},
    // Guards: a sign alone taken as 0, or the character after it lost.
    {"SignsAlone", "+\n-\n6\n" + kKeys, 2, 6},
    {"SignThenLetter", "+a\n6\n" + kKeys, 1, 6},
    // Guards: numbers that wrap to board 0 or 3 in 32 bits.
    {"Overflowing", "4294967296\n4294967299\n9\n" + kKeys, 2, 9},
    {"ThousandsOfDigits", std::string(100000, '7') + "\n8\n" + kKeys, 1, 8},
    // Guards: bytes above 127 read as white space or digits under some locale.
    {"NonAsciiBytes", "\xc3\xa9\n\xff\n1\n" + kKeys, 3, 1},
    // Guards: the number lost when input ends right after it; the waits hanging at end of input.
    {"NumberAtEndOfInput", "5", 0, 5},
    // Guards: the read loop spinning forever on end of input, or a board opened.
    {"EndedAtOnce", "", 0, kInputEnded},
    {"EndedAfterBadEntries", "16\nabc", 4, kInputEnded},
};

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

class BoardPromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(BoardPromptTest, AcceptsOnlyABoardNumber) {
    const PromptCase& c = GetParam();
    const std::string normal = ExpectedText("extmode/normal.out");
    const std::size_t promptEnd = normal.find(kPromptLine) + sizeof kPromptLine - 1;
    const std::string rest =
        c.board == kInputEnded ? ExpectedText("input_ended.txt") : normal.substr(promptEnd);
    const std::string expected =
        normal.substr(0, promptEnd) +
        Repeated(ExpectedText("board_out_of_range.txt"), c.outOfRangeLines) + rest;

    DemoSession run("ExtModeDemo", {{"QZTM6150_SIM_BOARDS", "0-15"}});
    run.child().Write(c.input);
    run.child().CloseInput();
    EXPECT_EQ(run.child().Wait(), c.board == kInputEnded ? 3 : 0);
    EXPECT_TRUE(SameText(expected, run.child().output()));

    const std::vector<std::string> calls = run.Trace();
    if (c.board == kInputEnded) {
        EXPECT_TRUE(calls.empty()) << "first call: " << calls.front();
    } else {
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "QZT6150MotDevOpen(" + std::to_string(c.board) + ") = 0x0000");
        EXPECT_EQ(calls.back(), "QZT6150MotDevClose(" + std::to_string(c.board) + ") = 0x0000");
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, BoardPromptTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PromptCase>& info) {
                             return std::string(info.param.name);
                         });

// Guards: the characters after the number drained, so the key-press waits would block.
TEST(BoardPromptTypeAhead, ThreeBlankFourSatisfiesTheNextTwoWaits) {
    DemoSession run("ExtModeDemo", {{"QZTM6150_SIM_BOARDS", "0-15"}});
    run.child().Write("3 4\n");
    ASSERT_TRUE(run.WaitsAfter("\n Press enter to quit.\n", "QZT6150MotDevClose(3) = 0x0000"));
    run.child().Write("\n");
    EXPECT_EQ(run.child().Wait(), 0);
    EXPECT_TRUE(SameText(ExpectedText("extmode/normal.out"), run.child().output()));
}

}  // namespace
