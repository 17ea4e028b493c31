// The "%d" reader: white space, sign, digits, one byte of look-ahead pushed back.
#include "board_number_reader.h"

// Magnitudes up to this bound are tracked exactly; beyond it every number is too large anyway.
static const uint64_t kMagnitudeBound = (uint64_t)INT32_MAX + 1;
static const int kDecimalBase = 10;

static bool IsWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

BoardNumberRead ReadBoardNumber(FILE* input) {
    BoardNumberRead read = {kBoardNumberMissing, 0};
    int c = getc(input);
    while (IsWhiteSpace(c)) {
        c = getc(input);
    }
    if (c == EOF) {
        read.outcome = kBoardNumberInputEnded;
        return read;
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = getc(input);
    }
    if (!IsDigit(c)) {
        if (c != EOF) {
            ungetc(c, input);
        }
        return read;
    }
    uint64_t magnitude = 0;
    while (IsDigit(c)) {
        if (magnitude <= kMagnitudeBound) {
            magnitude = magnitude * kDecimalBase + (uint64_t)(c - '0');
        }
        c = getc(input);
    }
    if (c != EOF) {
        ungetc(c, input);
    }
    const uint64_t largest = negative ? kMagnitudeBound : kMagnitudeBound - 1;
    if (magnitude > largest) {
        read.outcome = kBoardNumberTooLarge;
        return read;
    }
    read.outcome = kBoardNumberRead;
    read.value = negative ? (int32_t)(-(int64_t)magnitude) : (int32_t)magnitude;
    return read;
}
