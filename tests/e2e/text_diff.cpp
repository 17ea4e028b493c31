// The excerpt: common lines before the first difference, then the differing lines of each side.
#include "text_diff.h"

#include <algorithm>
#include <cstdio>

namespace {

// Limits the lines before the difference, and separately the differing lines shown from either
// side.
const std::size_t kContextLines = 3;

// Splits after every line end; the last line may lack one.
std::vector<std::string> LinesWithEnds(const std::string& text) {
    // Line ends stay in the pieces so that a missing last one counts as a difference: "a\nb" gives
    // "a\n" and "b", while "a\nb\n" gives "a\n" and "b\n". Empty text gives no lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

std::string Visible(const std::string& line) {
    std::string shown;
    // Unsigned, since a negative char would be widened and print as more than two hex digits.
    for (unsigned char c : line) {
        if (c == '\n') {
            // A real backslash comes out as \x5c below, so it cannot be mistaken for this mark.
            shown += "\\n";
        } else if (c < 0x20 || c > 0x7e || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace

::testing::AssertionResult SameText(const std::string& expected, const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    const std::vector<std::string> want = LinesWithEnds(expected);
    const std::vector<std::string> got = LinesWithEnds(actual);
    // Counts the equal leading lines, which makes it the index of the first difference.
    std::size_t first = 0;
    while (first < want.size() && first < got.size() && want[first] == got[first]) {
        ++first;
    }
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << "output differs from line " << first + 1 << " (- expected, + actual):\n";
    // The context can come from want alone, as both sides agree up to here. With first at 5 it
    // shows indexes 2 to 4.
    for (std::size_t i = first >= kContextLines ? first - kContextLines : 0; i < first; ++i) {
        result << "  " << Visible(want[i]) << "\n";
    }
    // Lines are paired by index and not realigned, so one inserted line can make those after it
    // show up as differing.
    for (std::size_t i = first; i < std::min(want.size(), first + kContextLines); ++i) {
        result << "- " << Visible(want[i]) << "\n";
    }
    for (std::size_t i = first; i < std::min(got.size(), first + kContextLines); ++i) {
        result << "+ " << Visible(got[i]) << "\n";
    }
    // Reached when expected is the shorter side and matches throughout; no "-" line was printed
    // then, so this note stands in for it.
    if (first >= want.size()) {
        result << "(expected ends here)\n";
    }
    if (first >= got.size()) {
        result << "(actual ends here)\n";
    }
    return result;
}

::testing::AssertionResult SameLines(const std::vector<std::string>& expected,
                                     const std::vector<std::string>& actual) {
    // Joined with line ends, so an empty entry still counts as a line of its own.
    std::string want;
    std::string got;
    for (const std::string& line : expected) {
        want += line + "\n";
    }
    for (const std::string& line : actual) {
        got += line + "\n";
    }
    return SameText(want, got);
}
