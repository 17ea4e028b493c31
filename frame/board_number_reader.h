// Reading one decimal integer from a stream with exactly the consumption of scanf's "%d".
#pragma once

#include <cstdint>
#include <cstdio>

enum BoardNumberOutcome {
    kBoardNumberRead,       // value holds the number
    kBoardNumberTooLarge,   // digits were read, but the number lies outside 32 bits
    kBoardNumberMissing,    // no digits where the number should start
    kBoardNumberInputEnded  // input ended before anything but white space
};

struct BoardNumberRead {
    BoardNumberOutcome outcome;
    int32_t value;  // only with kBoardNumberRead
};

// Reads from input: skips white space, takes an optional sign, then every decimal digit that
// follows. The first byte that is not part of the number stays in the stream (a sign followed by
// a non-digit consumes the sign only). Only bytes, no locale: a byte above 127 is never white
// space or a digit.
BoardNumberRead ReadBoardNumber(FILE* input);
