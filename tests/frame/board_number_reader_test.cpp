// The board-number reader against in-memory input: what it returns and what it leaves unread.
#include "board_number_reader.h"

#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct ReaderCase {
    const char* name;
    std::string input;
    BoardNumberOutcome outcome;
    int32_t value;     // checked with kBoardNumberRead only
    std::string rest;  // what the stream still holds afterwards
};

std::ostream& operator<<(std::ostream& out, const ReaderCase& c) {
    return out << c.name;
}

// The byte 0xA0, a no-break space in Latin-1.
const std::string kNoBreakSpace = "\xa0";

const ReaderCase kCases[] = {
    // Guards: the plain entry and the line end that the one-character read must still find.
    {"Digit", "7\n", kBoardNumberRead, 7, "\n"},
    // Guards: white space of every kind skipped, leading zeros and an explicit plus taken.
    {"WhiteSpaceSignZeros", " \t\r\n\v\f+0015x", kBoardNumberRead, 15, "x"},
    // Guards: a negative number kept negative (so -1 is out of range, not board 255).
    {"Negative", "-1\n", kBoardNumberRead, -1, "\n"},
    // Guards: reading stops at the blank, the 4 stays for a later key-press wait.
    {"StopsAtBlank", "3 4\n", kBoardNumberRead, 3, " 4\n"},
    // Guards: the number counts when input ends right after its digits.
    {"EndsAfterDigits", "5", kBoardNumberRead, 5, ""},
    // Guards: a letter is no number and stays in the stream for the one-character read.
    {"Letter", "abc\n", kBoardNumberMissing, 0, "abc\n"},
    // Guards: a sign followed by a non-digit consumes the sign only.
    {"SignThenLetter", "+a\n", kBoardNumberMissing, 0, "a\n"},
    {"SignThenLineEnd", "-\n", kBoardNumberMissing, 0, "\n"},
    {"SignThenEnd", "-", kBoardNumberMissing, 0, ""},
    // Guards: bytes above 127 are neither white space nor digits, whatever the locale.
    {"NonAsciiByte", "\xc3\xa9\n", kBoardNumberMissing, 0, "\xc3\xa9\n"},
    {"NonBreakingSpaceByte", kNoBreakSpace + "5\n", kBoardNumberMissing, 0, kNoBreakSpace + "5\n"},
    // Guards: nothing but white space, or nothing at all, is the end of input, not a bad entry.
    {"Empty", "", kBoardNumberInputEnded, 0, ""},
    {"OnlyWhiteSpace", " \n\n", kBoardNumberInputEnded, 0, ""},
    // Guards: the 32-bit limits both sides, exactly.
    {"Largest", "2147483647\n", kBoardNumberRead, INT32_MAX, "\n"},
    {"Smallest", "-2147483648\n", kBoardNumberRead, INT32_MIN, "\n"},
    {"AboveLargest", "2147483648\n", kBoardNumberTooLarge, 0, "\n"},
    {"BelowSmallest", "-2147483649\n", kBoardNumberTooLarge, 0, "\n"},
    // Guards: digits past the smallest's magnitude still counted once it has been reached.
    {"SmallestTimesTen", "-21474836480\n", kBoardNumberTooLarge, 0, "\n"},
    // Guards: a number that wraps to a board number in 32 or 64 bits is out of range, and all of
    // its digits are consumed.
    {"WrapsTo3In32Bits", "4294967299\n", kBoardNumberTooLarge, 0, "\n"},
    {"WrapsTo0In64Bits", "18446744073709551616 1", kBoardNumberTooLarge, 0, " 1"},
    {"ThousandDigits", std::string(1000, '9') + "x", kBoardNumberTooLarge, 0, "x"},
    {"LeadingZerosBeyond32Bits", std::string(40, '0') + "9\n", kBoardNumberRead, 9, "\n"},
};

class BoardNumberReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(BoardNumberReaderTest, ReadsAndLeavesTheRest) {
    const ReaderCase& c = GetParam();
    // A file of the case's own rather than tmpfile(): the Windows C runtime makes those in the
    // drive's root under names that two test processes started at once can both take.
    const std::string path = std::string("board_number_") + c.name + ".input";
    FILE* input = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(input, nullptr) << path;
    std::fwrite(c.input.data(), 1, c.input.size(), input);
    std::rewind(input);

    const BoardNumberRead read = ReadBoardNumber(input);
    std::string rest;
    for (int byte = std::getc(input); byte != EOF; byte = std::getc(input)) {
        rest += (char)byte;
    }
    std::fclose(input);
    std::remove(path.c_str());

    EXPECT_EQ(read.outcome, c.outcome);
    if (c.outcome == kBoardNumberRead) {
        EXPECT_EQ(read.value, c.value);
    }
    EXPECT_EQ(rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Table, BoardNumberReaderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
