// Fuzzes the board-number reader against a model of the prompt's rule, written from the rule: a
// read skips white space, takes an optional sign and every decimal digit that follows, and leaves
// the first other byte in the input; the number counts when it fits 32 bits. The prompt reads one
// more character after each number, so the input is read that way until it ends, and every read
// must give what the model gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "board_number_reader.h"

namespace {

// One read of the prompt: the number read, and the character read after it.
struct PromptRead {
    BoardNumberOutcome outcome;
    int32_t value;  // with kBoardNumberRead only, else 0
    int next;       // the character read after the number, EOF at (and after meeting) the end

    bool operator==(const PromptRead&) const = default;
};

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// The number of that sign and those significant digits, when it fits 32 bits.
std::optional<int32_t> Fitting(bool negative, const std::string& significant) {
    const std::size_t kMostDigits = 10;  // of any 32-bit number
    if (significant.size() > kMostDigits) {
        return std::nullopt;
    }
    const long long magnitude = significant.empty() ? 0 : std::stoll(significant);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// The reads the rule gives for input, up to and including the one that meets its end.
std::vector<PromptRead> ModelReads(const std::vector<unsigned char>& input) {
    std::vector<PromptRead> reads;
    std::size_t at = 0;
    for (;;) {
        while (at < input.size() && IsSpace(input[at])) {
            ++at;
        }
        if (at == input.size()) {
            reads.push_back({kBoardNumberInputEnded, 0, EOF});
            return reads;
        }
        bool negative = false;
        if (input[at] == '+' || input[at] == '-') {
            negative = input[at] == '-';
            ++at;
        }
        bool anyDigit = false;
        std::string significant;  // the digits without leading zeros
        while (at < input.size() && IsDigit(input[at])) {
            anyDigit = true;
            if (!significant.empty() || input[at] != '0') {
                significant += static_cast<char>(input[at]);
            }
            ++at;
        }
        PromptRead read = {kBoardNumberMissing, 0, EOF};
        if (anyDigit) {
            const std::optional<int32_t> value = Fitting(negative, significant);
            read.outcome = value ? kBoardNumberRead : kBoardNumberTooLarge;
            read.value = value.value_or(0);
        }
        read.next = at < input.size() ? input[at++] : EOF;
        reads.push_back(read);
    }
}

// The reads the reader gives, read the prompt's way from a stream of input.
std::vector<PromptRead> ReaderReads(std::vector<unsigned char>& input) {
    FILE* stream = fmemopen(input.data(), input.size(), "r");
    if (stream == nullptr) {
        std::abort();
    }
    std::vector<PromptRead> reads;
    for (;;) {
        const BoardNumberRead read = ReadBoardNumber(stream);
        if (read.outcome == kBoardNumberInputEnded) {
            reads.push_back({read.outcome, 0, EOF});
            break;
        }
        const int32_t value = read.outcome == kBoardNumberRead ? read.value : 0;
        reads.push_back({read.outcome, value, std::getc(stream)});
    }
    std::fclose(stream);
    return reads;
}

void Print(const char* who, const std::vector<PromptRead>& reads) {
    std::fprintf(stderr, "%s:", who);
    for (const PromptRead& read : reads) {
        std::fprintf(stderr, " (%d %d %d)", static_cast<int>(read.outcome), read.value, read.next);
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> input(data, data + size);
    const std::vector<PromptRead> expected = ModelReads(input);
    const std::vector<PromptRead> actual = ReaderReads(input);
    if (actual != expected) {
        std::fprintf(stderr, "the reader and the rule disagree (outcome value next):\n");
        Print("rule  ", expected);
        Print("reader", actual);
        std::abort();
    }
    return 0;
}
