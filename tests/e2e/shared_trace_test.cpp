// Several processes tracing into one file at once, named by QZTM6150_TRACE or shared as standard
// error: every line arrives whole and in its process's order, and none is lost.
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "e2e_files.h"
#include "text_diff.h"

namespace {

// Each writer drives its own board, so that its lines can be told apart from the others'.
const int kWriters = 8;
const int kRounds = 3;

struct SharedTraceCase {
    const char* name;
    bool throughStandardError;  // QZTM6150_TRACE=- with every writer's standard error the file
};

std::ostream& operator<<(std::ostream& out, const SharedTraceCase& c) {
    return out << c.name;
}

const SharedTraceCase kCases[] = {
    // Guards: a long line going out in pieces that another process's line lands between.
    {"TraceFile", false},
    // Guards: the line end written apart from its line, gluing lines and leaving empty ones.
    {"StandardError", true},
};

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return to > from;
}

// The call of a trace line "<seconds>.<six decimals> <call>", or nothing for any other text.
std::optional<std::string> TracedCall(const std::string& line) {
    const std::size_t point = line.find('.');
    const std::size_t space = point == std::string::npos ? point : point + 7;
    if (space >= line.size() || line[space] != ' ' || !AllDigits(line, 0, point) ||
        !AllDigits(line, point + 1, space)) {
        return std::nullopt;
    }
    return line.substr(space + 1);
}

// The board a call names first, or -1 when it names none.
int CalledBoard(const std::string& call) {
    const std::size_t open = call.find('(');
    const std::size_t end = call.find_first_not_of("0123456789", open + 1);
    if (open == std::string::npos || !AllDigits(call, open + 1, end) || end - open > 3) {
        return -1;
    }
    return std::stoi(call.substr(open + 1, end - open - 1));
}

// What a writer on board traces when it reports calls calls: the open, a table and a read per
// round, the close.
std::vector<std::string> WriterCalls(int board, int calls) {
    const std::string b = std::to_string(board);
    std::vector<std::string> expected = {"QZT6150MotDevOpen(" + b + ") = 0x0000"};
    for (int round = 0; round < (calls - 2) / 2; ++round) {
        expected.push_back("QZT6150BuildCompTable(" + b + ", 1, " + DemoTableText() +
                           ", 1000) = 0x0000");
        expected.push_back("QZT6150MotRdReg(" + b + ", 1, 257) = 0x0000 -> 0");
    }
    expected.push_back("QZT6150MotDevClose(" + b + ") = 0x0000");
    return expected;
}

class SharedTraceTest : public ::testing::TestWithParam<SharedTraceCase> {};

TEST_P(SharedTraceTest, KeepsEveryLineWhole) {
    const SharedTraceCase& c = GetParam();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const std::string path = FreshWorkFile(std::string("shared_") + c.name + ".trace");
        const EnvironmentSettings settings = {
            {"QZTM6150_SIM_BOARDS", "0-" + std::to_string(kWriters - 1)},
            {"QZTM6150_TRACE", c.throughStandardError ? "-" : path}};
        std::vector<std::unique_ptr<ChildProcess>> writers;
        for (int board = 0; board < kWriters; ++board) {
            writers.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{ProgramPath("trace_writer")}, settings,
                c.throughStandardError ? path : ""));
            ASSERT_TRUE(writers.back()->started());
        }
        // Each writer waits for its board number, so all of them call at about the same time.
        for (int board = 0; board < kWriters; ++board) {
            writers[board]->Write(std::to_string(board) + "\n");
        }
        std::vector<std::vector<std::string>> expected(kWriters);
        std::size_t callsMade = 0;
        for (int board = 0; board < kWriters; ++board) {
            ASSERT_EQ(writers[board]->Wait(), 0) << "writer " << board;
            const int calls = std::stoi(writers[board]->output());
            expected[board] = WriterCalls(board, calls);
            callsMade += static_cast<std::size_t>(calls);
        }

        std::vector<std::vector<std::string>> traced(kWriters);
        std::size_t lines = 0;
        std::ifstream file(path, std::ios::binary);
        for (std::string line; std::getline(file, line); ++lines) {
            const std::optional<std::string> call = TracedCall(line);
            const int board = call ? CalledBoard(*call) : -1;
            ASSERT_TRUE(board >= 0 && board < kWriters)
                << "line " << lines + 1 << " is no whole trace line: " << line.substr(0, 200);
            traced[board].push_back(*call);
        }
        EXPECT_EQ(lines, callsMade);
        for (int board = 0; board < kWriters; ++board) {
            EXPECT_TRUE(SameLines(expected[board], traced[board])) << "writer " << board;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, SharedTraceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SharedTraceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
