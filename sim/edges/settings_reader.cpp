// Parsing of the module's settings, from the environment or from lines of text: strict,
// whole-text, no silent defaults for bad values.
#include "edges/settings_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <stdexcept>

#include "edges/sim_clock.h"

namespace qztsim {
namespace {

constexpr uint32_t kBoardMax = kBoardCount - 1;
constexpr uint64_t kLimitMax = std::numeric_limits<int32_t>::max();
// Caps whatever is narrowed to uint32_t afterwards, so the casts in parse_board and parse_status
// lose nothing.
constexpr uint64_t kWordMax = std::numeric_limits<uint32_t>::max();
constexpr int kDecimal = 10;
constexpr int kHex = 16;
constexpr std::string_view kHexPrefix = "0x";  // or "0X"
// Both texts serve two checks in settings_parse_speed, the range of a double and the narrower
// range of the simulated clock, so the reader sees one message for either.
constexpr const char* kSpeedTooLarge = "too large: simulated time would overflow";
constexpr const char* kSpeedTooSmall = "too small: indistinguishable from zero";

// Every refusal in the parsers goes through here. read_setting catches exactly
// std::invalid_argument, so a parser that threw another type would escape settings_read instead of
// adding a problem line.
[[noreturn]] void reject(const std::string& why) {
    throw std::invalid_argument(why);
}

// Splits text at every separator; empty items are kept so that callers can refuse them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // The items are views into text and live no longer than it does. "a,,b" gives "a", "" and "b".
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        items.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // The rest after the last separator is always an item, so empty text gives one empty item and
    // "a," ends with one. That is how the list parsers come to refuse both.
    items.push_back(text.substr(start));
    return items;
}

// Returns the whole of text as a number of the given base up to max; what names it in errors.
uint64_t parse_number(std::string_view text, int base, uint64_t max, std::string_view what) {
    // Without this check empty text would be reported as "not a" number with nothing after it.
    if (text.empty()) {
        reject("empty " + std::string(what));
    }
    uint64_t value = 0;
    // from_chars takes no leading space or plus sign, and no minus sign for an unsigned type. It
    // stops at the first character that is no digit, so end has to be compared with the end of
    // text.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // A value above max counts as too large only if the whole text was a number: with a max of
    // 4294967295, "4294967296" is too large but "4294967296x" is not a number. Digits past 64 bits
    // are too large whatever follows them.
    if (error == std::errc::result_out_of_range ||
        (error == std::errc() && value > max && end == text.data() + text.size())) {
        reject(std::string(what) + " too large");
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        reject("not a " + std::string(what) + ": " + std::string(text));
    }
    return value;
}

uint32_t parse_board(std::string_view text) {
    // Parsed against the 32-bit limit rather than kBoardMax, so that "16" gets the message naming
    // the highest board and only absurdly long numbers are called too large.
    const uint64_t board = parse_number(text, kDecimal, kWordMax, "board number");
    if (board > kBoardMax) {
        reject("board " + std::string(text) + " above 15");
    }
    return static_cast<uint32_t>(board);
}

// A status in decimal or 0x-hex; zero would be success and is refused.
uint32_t parse_status(std::string_view text) {
    // The prefix must be followed by something: "0x" alone is read as decimal, stops at the x and
    // is refused. The prefix is cut off before parsing because from_chars does not accept one in
    // base 16; "0x10" gives 16.
    const bool hex =
        text.size() > kHexPrefix.size() && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const uint64_t status =
        hex ? parse_number(text.substr(kHexPrefix.size()), kHex, kWordMax, "status")
            : parse_number(text, kDecimal, kWordMax, "status");
    if (status == 0) {
        reject("status 0 is success");
    }
    return static_cast<uint32_t>(status);
}

// The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7f can be.
bool same_letters(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// The one operation's full name that ends in name, letter case aside ("Ptp", "motreset"), if any.
std::optional<std::string_view> operation_meant(std::string_view name) {
    std::optional<std::string_view> meant;
    for (const std::string_view full : kOperationNames) {
        // The size check keeps full.end() - name.size() inside full. An empty name would match
        // every operation, so it is left out.
        if (!name.empty() && full.size() >= name.size() &&
            std::equal(name.begin(), name.end(), full.end() - name.size(), same_letters)) {
            // An ending shared by two operations says nothing about which was meant, so no
            // suggestion is made.
            if (meant) {
                return std::nullopt;
            }
            meant = full;
        }
    }
    return meant;
}

// Refuses name as an operation, naming the operation it most likely means and all that exist.
[[noreturn]] void reject_operation(std::string_view name) {
    std::string why = "unknown operation " + std::string(name);
    if (const std::optional<std::string_view> meant = operation_meant(name)) {
        why += " (did you mean " + std::string(*meant) + "?)";
    }
    why += "; the operations are";
    for (const std::string_view full : kOperationNames) {
        why += (full == kOperationNames.front() ? " " : ", ") + std::string(full);
    }
    reject(why);
}

// Reads NAME=STATUS or NAME:CALL=STATUS. "NAME:3=0x10" gives call_number 3 and status 16; without
// a colon call_number stays unset. The parts are checked in the order call number, operation,
// status, and the first bad one is the one reported.
FailRule parse_fail_rule(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        reject("no '=' in " + std::string(text));
    }
    std::string_view name = text.substr(0, equals);
    FailRule rule;
    // The colon is sought only before the equals sign, so one in the status is left for
    // parse_status to refuse.
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
        const uint64_t call = parse_number(name.substr(colon + 1), kDecimal,
                                           std::numeric_limits<uint64_t>::max(), "call number");
        if (call == 0) {
            reject("call number 0; calls count from 1");
        }
        rule.call_number = call;
        name = name.substr(0, colon);
    }
    const std::optional<Operation> operation = operation_from_name(name);
    if (!operation) {
        reject_operation(name);
    }
    rule.operation = *operation;
    rule.status = parse_status(text.substr(equals + 1));
    return rule;
}

// text with each control character written as an escape (\n, \r, \t, \xHH), so that a line
// naming a value stays one line whatever the value holds.
std::string escaped(std::string_view text) {
    constexpr unsigned char kDelete = 0x7f;
    std::string shown;
    for (const char c : text) {
        // Compared unsigned, so bytes from 0x80 up, such as those of UTF-8 text, pass through
        // unchanged instead of counting as below a space.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < ' ' || byte == kDelete) {
            // Holds the four characters of the escape and the closing zero; a byte never needs
            // more than two hex digits.
            char hex[sizeof "\\xHH"];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

// The edits (a letter put in, left out or changed, letter case aside) that make a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // One row of the usual edit-distance table is enough, as each new row needs only the one
    // before it. "SPED" to "SPEED" gives 1.
    std::vector<std::size_t> row(b.size() + 1);  // distances of a's prefix so far to b's prefixes
    // Making the first j letters of b out of nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];  // the distance of a[0, i - 1) to b[0, j - 1)
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Still the previous row's value, saved before it is overwritten because it becomes
            // the diagonal of the next column. The three candidates are leaving out a letter of a,
            // putting in one of b, and changing or keeping the letter.
            const std::size_t above = row[j];
            row[j] = std::min(
                {above + 1, row[j - 1] + 1, diagonal + (same_letters(a[i - 1], b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Why name is refused as a setting: the settings nearest to it within kMeantEditsMax edits,
// as the ones it most likely means, and all there are.
std::string unknown_setting(std::string_view name) {
    constexpr std::size_t kMeantEditsMax = 2;
    std::array<std::size_t, kSettingNames.size()> distances{};
    for (std::size_t i = 0; i < kSettingNames.size(); ++i) {
        distances[i] = edit_distance(name, kSettingNames[i]);
    }
    // All settings at the smallest distance are suggested, joined by "or". A name wrong only in
    // letter case has distance 0 and is still unknown, since settings_read_lines compares names
    // exactly.
    const std::size_t nearest = *std::min_element(distances.begin(), distances.end());
    std::string why = "unknown setting " + std::string(name);
    if (nearest <= kMeantEditsMax) {
        std::string_view separator = " (did you mean ";
        for (std::size_t i = 0; i < kSettingNames.size(); ++i) {
            if (distances[i] == nearest) {
                why += std::string(separator) + std::string(kSettingNames[i]);
                separator = " or ";
            }
        }
        why += "?)";
    }
    why += "; the settings are";
    for (const std::string_view setting : kSettingNames) {
        why += (setting == kSettingNames.front() ? " " : ", ") + std::string(setting);
    }
    return why;
}

// Reads one setting if it is set; a bad value becomes a problem line.
template <typename Parse>
void read_setting(const std::function<const char*(const char*)>& lookup, const char* name,
                  SettingsReading& reading, Parse parse) {
    const char* value = lookup(name);
    if (value == nullptr) {
        return;
    }
    try {
        parse(std::string_view(value));
    } catch (const std::invalid_argument& error) {
        // value is read again here, so the pointer from lookup must stay valid until the parser is
        // done.
        reading.problems.push_back(settings_problem(name, value, error.what()));
    }
}

}  // namespace

// Takes numbers and ranges separated by commas: "0-2,5" sets bits 0, 1, 2 and 5. Items may overlap
// or repeat, as setting a bit twice changes nothing.
std::bitset<kBoardCount> settings_parse_boards(std::string_view text) {
    std::bitset<kBoardCount> boards;
    for (std::string_view item : split(text, ',')) {
        if (item.empty()) {
            reject("empty item");
        }
        // Only the first dash splits the item. "1-2-3" leaves "2-3" as the upper end, which
        // parse_board refuses, and "-3" has an empty lower end.
        const std::size_t dash = item.find('-');
        const uint32_t first = parse_board(item.substr(0, dash));
        const uint32_t last =
            dash == std::string_view::npos ? first : parse_board(item.substr(dash + 1));
        if (first > last) {
            reject("range " + std::string(item) + " runs downward");
        }
        // parse_board has bounded both ends by kBoardMax, so set never gets a position outside the
        // bitset.
        for (uint32_t board = first; board <= last; ++board) {
            boards.set(board);
        }
    }
    return boards;
}

double settings_parse_speed(std::string_view text) {
    // Plain decimals only: from_chars would also take exponents, "inf" and "nan".
    const std::size_t digits = text.find_first_not_of("0123456789.");
    // digits is the position of the first character that is neither a digit nor a point, so npos
    // here means there is none. The find and rfind comparison allows one point at most.
    if (text.empty() || digits != std::string_view::npos || text.find('.') != text.rfind('.') ||
        text == ".") {
        reject("not a decimal number");
    }
    double speed = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), speed, std::chars_format::fixed);
    // from_chars leaves speed untouched in this case, so the text itself has to show which way it
    // went: a nonzero digit before the point means overflow, while "0.000...1" or ".000...1" means
    // underflow.
    if (error == std::errc::result_out_of_range) {
        // Past the range of a double: with a whole part it overflowed, without one it underflowed.
        const bool whole = text.substr(0, text.find('.')).find_first_not_of('0') != text.npos;
        reject(whole ? kSpeedTooLarge : kSpeedTooSmall);
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        reject("not a decimal number");
    }
    if (speed <= 0) {
        reject("not positive");
    }
    if (speed > kSimSpeedMax) {
        reject(kSpeedTooLarge);
    }
    if (speed < kSimSpeedMin) {
        reject(kSpeedTooSmall);
    }
    return speed;
}

// kLimitMax is the largest int32_t, so the cast at the end keeps the value.
int32_t settings_parse_limit(std::string_view text) {
    const uint64_t limit = parse_number(text, kDecimal, kLimitMax, "whole number of pulses");
    if (limit == 0) {
        reject("not positive");
    }
    return static_cast<int32_t>(limit);
}

// The rules keep the order of the text, and repeated ones are kept as well. One bad item refuses
// the whole list.
std::vector<FailRule> settings_parse_fail(std::string_view text) {
    std::vector<FailRule> rules;
    for (std::string_view item : split(text, ',')) {
        if (item.empty()) {
            reject("empty item");
        }
        rules.push_back(parse_fail_rule(item));
    }
    return rules;
}

// With process id 4321, "run-%p.txt" becomes "run-4321.txt" and "100%%" becomes "100%".
std::string settings_parse_trace(std::string_view text, uint64_t process_id) {
    if (text.empty()) {
        reject("no file named");
    }
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        // At the last character substr gives just "%", which matches neither escape, so a lone %
        // at the end is refused too.
        const std::string_view escape = text.substr(i, 2);
        if (escape == "%p") {
            path += std::to_string(process_id);
        } else if (escape == "%%") {
            path += '%';
        } else {
            reject("a % stands only before p (the process id) or % (a %)");
        }
        // Skips the second character of the escape, so "%%p" gives a literal "%p" and not the
        // process id.
        ++i;
    }
    return path;
}

// All three parts are escaped, because why often quotes part of the value. With an empty why the
// result is the prefix that every problem line for this name and value begins with.
std::string settings_problem(std::string_view name, std::string_view value, std::string_view why) {
    return "QZTM6150: " + escaped(name) + "=" + escaped(value) + ": " + escaped(why);
}

SettingsReading settings_read(const std::function<const char*(const char*)>& lookup,
                              uint64_t process_id) {
    SettingsReading reading;
    Settings& settings = reading.settings;
    // The assignment happens only once the parser has returned, so a refused value leaves the
    // field at its default. The settings are read independently, and their problems appear in the
    // order of these calls.
    read_setting(lookup, kSettingBoards, reading, [&](std::string_view text) {
        settings.installed_boards = settings_parse_boards(text);
    });
    read_setting(lookup, kSettingSpeed, reading,
                 [&](std::string_view text) { settings.speed = settings_parse_speed(text); });
    read_setting(lookup, kSettingLimit, reading, [&](std::string_view text) {
        settings.limit_pulses = settings_parse_limit(text);
    });
    read_setting(lookup, kSettingFail, reading,
                 [&](std::string_view text) { settings.fail_rules = settings_parse_fail(text); });
    read_setting(lookup, kSettingTrace, reading, [&](std::string_view text) {
        settings.trace_path = settings_parse_trace(text, process_id);
    });
    settings.readable = reading.problems.empty();
    return reading;
}

// Collects the lines into a map first and then reads that map as settings_read would read an
// environment, so both sources share the same parsers and messages.
SettingsReading settings_read_lines(std::string_view text, uint64_t process_id) {
    std::map<std::string, std::string, std::less<>> given;
    std::vector<std::string> problems;
    for (const std::string_view line : split(text, '\n')) {
        // Skips blank lines, including the empty item that split gives after a final line end.
        if (line.empty()) {
            continue;
        }
        // The first equals sign ends the name, so a value may hold more of them, as the fail rules
        // do.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problems.push_back("QZTM6150: " + escaped(line) + ": not a line NAME=VALUE");
            continue;
        }
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (std::find(kSettingNames.begin(), kSettingNames.end(), name) == kSettingNames.end()) {
            // An unknown name is reported here and never reaches the map, since settings_read asks
            // only for the names it knows and would pass over it silently.
            problems.push_back(settings_problem(name, value, unknown_setting(name)));
        } else if (!given.emplace(name, value).second) {
            problems.push_back(settings_problem(name, value, "given a second time"));
        }
    }
    SettingsReading reading = settings_read(
        [&](const char* name) -> const char* {
            const auto found = given.find(name);
            // The pointer stays valid through the read, because given is not changed any more and
            // outlives the call.
            return found == given.end() ? nullptr : found->second.c_str();
        },
        process_id);
    // Problems of the lines themselves come before those of the values.
    reading.problems.insert(reading.problems.begin(), problems.begin(), problems.end());
    // Worked out again because settings_read saw only the problems of the values; without this a
    // text with nothing but an unknown name would count as readable.
    reading.settings.readable = reading.problems.empty();
    return reading;
}

}  // namespace qztsim
