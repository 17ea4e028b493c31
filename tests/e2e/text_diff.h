// Byte-for-byte comparison of transcripts that shows a mismatch as a unified-diff-like excerpt.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Succeeds when actual equals expected byte for byte; otherwise the message shows the first
// differing line with a few lines of context, unprintable bytes escaped and line ends marked.
::testing::AssertionResult SameText(const std::string& expected, const std::string& actual);

// The same over lines (a call sequence).
::testing::AssertionResult SameLines(const std::vector<std::string>& expected,
                                     const std::vector<std::string>& actual);
