// Settings parsing: good values and what they mean, bad values and the line that names them.
#include "edges/settings_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qztsim {
namespace {

// The process id %p stands for.
const uint64_t kProcessId = 4321;

// One row gives a variable, its value and one of two outcomes: a good row fills means and leaves
// problem null, a bad row does the reverse. The test chooses its branch by problem alone, so a row
// with both set would have its means ignored.
struct SettingCase {
    const char* name;
    const char* value;
    // Must be set wherever problem is null: the test calls it there without checking, and an empty
    // std::function throws std::bad_function_call.
    std::function<bool(const Settings&)> means;  // for good values
    const char* problem;                         // for bad values: the whole line; null when good
};

// GoogleTest finds this by the type's namespace and uses it to print a row's parameter. Without it
// a failing row would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const SettingCase& c) {
    return out << c.name << "=" << c.value;
}

// Bit n stands for board n, and the whole set is compared, so a board too many fails as well as
// one missing. For "0,3,7-9" the mask is 0x1 + 0x8 + 0x80 + 0x100 + 0x200 = 0x389.
bool boards_are(const Settings& s, unsigned long mask) {
    return s.installed_boards.to_ulong() == mask;
}

// Compares the single rule at index, counted in the order the text gives them. A call of
// std::nullopt matches only a rule that names no call number, because an empty optional is unequal
// to one that holds a number. Further rules go unnoticed, so a caller that cares about their count
// checks it itself.
bool fails(const Settings& s, std::size_t index, Operation operation, std::optional<uint64_t> call,
           uint32_t status) {
    // A missing rule makes the expectation fail instead of reading past the end of the vector.
    if (s.fail_rules.size() <= index) {
        return false;
    }
    const FailRule& rule = s.fail_rules[index];
    return rule.operation == operation && rule.call_number == call && rule.status == status;
}

// Many rows sit in pairs on either side of a limit. A board number of 2147483648 is still read and
// reported as above 15, while 4294967296 is too large to be read at all. A status fits 32 bits, so
// 4294967295 is taken and 0x100000000 refused, but a call number of 4294967296 is good. Each bad
// row repeats the name and value in front of the reason. In the escaping rows a backslash in the
// value stays single, while control characters turn into escapes.
const SettingCase kSettingCases[] = {
    {"QZTM6150_SIM_BOARDS", "0", [](const Settings& s) { return boards_are(s, 0x1); }, nullptr},
    {"QZTM6150_SIM_BOARDS", "0,3,7-9", [](const Settings& s) { return boards_are(s, 0x389); },
     nullptr},
    {"QZTM6150_SIM_BOARDS", "0-15", [](const Settings& s) { return boards_are(s, 0xFFFF); },
     nullptr},
    {"QZTM6150_SIM_BOARDS", "5-5,5", [](const Settings& s) { return boards_are(s, 0x20); },
     nullptr},
    {"QZTM6150_SIM_BOARDS", "16", nullptr, "QZTM6150: QZTM6150_SIM_BOARDS=16: board 16 above 15"},
    {"QZTM6150_SIM_BOARDS", "", nullptr, "QZTM6150: QZTM6150_SIM_BOARDS=: empty item"},
    {"QZTM6150_SIM_BOARDS", "1,,2", nullptr, "QZTM6150: QZTM6150_SIM_BOARDS=1,,2: empty item"},
    {"QZTM6150_SIM_BOARDS", "0,", nullptr, "QZTM6150: QZTM6150_SIM_BOARDS=0,: empty item"},
    {"QZTM6150_SIM_BOARDS", "9-7", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=9-7: range 9-7 runs downward"},
    {"QZTM6150_SIM_BOARDS", "3-2", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=3-2: range 3-2 runs downward"},
    {"QZTM6150_SIM_BOARDS", "3-", nullptr, "QZTM6150: QZTM6150_SIM_BOARDS=3-: empty board number"},
    {"QZTM6150_SIM_BOARDS", "-1", nullptr, "QZTM6150: QZTM6150_SIM_BOARDS=-1: empty board number"},
    {"QZTM6150_SIM_BOARDS", "1x", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=1x: not a board number: 1x"},
    {"QZTM6150_SIM_BOARDS", "1-2-3", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=1-2-3: not a board number: 2-3"},
    {"QZTM6150_SIM_BOARDS", "2147483648", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=2147483648: board 2147483648 above 15"},
    {"QZTM6150_SIM_BOARDS", "4294967296", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=4294967296: board number too large"},
    {"QZTM6150_SIM_BOARDS", "99999999999999999999", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=99999999999999999999: board number too large"},

    {"QZTM6150_SIM_SPEED", "20", [](const Settings& s) { return s.speed == 20; }, nullptr},
    {"QZTM6150_SIM_SPEED", "0.5", [](const Settings& s) { return s.speed == 0.5; }, nullptr},
    {"QZTM6150_SIM_SPEED", ".25", [](const Settings& s) { return s.speed == 0.25; }, nullptr},
    {"QZTM6150_SIM_SPEED", "2.", [](const Settings& s) { return s.speed == 2; }, nullptr},
    {"QZTM6150_SIM_SPEED", "0", nullptr, "QZTM6150: QZTM6150_SIM_SPEED=0: not positive"},
    {"QZTM6150_SIM_SPEED", "0.000", nullptr, "QZTM6150: QZTM6150_SIM_SPEED=0.000: not positive"},
    {"QZTM6150_SIM_SPEED", "-1", nullptr, "QZTM6150: QZTM6150_SIM_SPEED=-1: not a decimal number"},
    {"QZTM6150_SIM_SPEED", "1e3", nullptr,
     "QZTM6150: QZTM6150_SIM_SPEED=1e3: not a decimal number"},
    {"QZTM6150_SIM_SPEED", "inf", nullptr,
     "QZTM6150: QZTM6150_SIM_SPEED=inf: not a decimal number"},
    {"QZTM6150_SIM_SPEED", "1.2.3", nullptr,
     "QZTM6150: QZTM6150_SIM_SPEED=1.2.3: not a decimal number"},
    {"QZTM6150_SIM_SPEED", "2 ", nullptr, "QZTM6150: QZTM6150_SIM_SPEED=2 : not a decimal number"},
    {"QZTM6150_SIM_SPEED", "", nullptr, "QZTM6150: QZTM6150_SIM_SPEED=: not a decimal number"},
    {"QZTM6150_SIM_SPEED", ".", nullptr, "QZTM6150: QZTM6150_SIM_SPEED=.: not a decimal number"},

    {"QZTM6150_SIM_LIMIT", "50000", [](const Settings& s) { return s.limit_pulses == 50000; },
     nullptr},
    {"QZTM6150_SIM_LIMIT", "2147483647",
     [](const Settings& s) { return s.limit_pulses == INT32_MAX; }, nullptr},
    {"QZTM6150_SIM_LIMIT", "2147483648", nullptr,
     "QZTM6150: QZTM6150_SIM_LIMIT=2147483648: whole number of pulses too large"},
    {"QZTM6150_SIM_LIMIT", "0", nullptr, "QZTM6150: QZTM6150_SIM_LIMIT=0: not positive"},
    {"QZTM6150_SIM_LIMIT", "1.5", nullptr,
     "QZTM6150: QZTM6150_SIM_LIMIT=1.5: not a whole number of pulses: 1.5"},
    // Guards: a value that is no number named as such, however large its digits.
    {"QZTM6150_SIM_LIMIT", "2147483648x", nullptr,
     "QZTM6150: QZTM6150_SIM_LIMIT=2147483648x: not a whole number of pulses: 2147483648x"},

    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=1",
     [](const Settings& s) { return fails(s, 0, Operation::kReset, std::nullopt, 1); }, nullptr},
    {"QZTM6150_SIM_FAIL", "QZT6150MotPtp:2=0x0603",
     [](const Settings& s) { return fails(s, 0, Operation::kPtp, 2, 0x0603); }, nullptr},
    {"QZTM6150_SIM_FAIL", "QZT6150MotPtp:4294967296=7",
     [](const Settings& s) { return fails(s, 0, Operation::kPtp, 4294967296, 7); }, nullptr},
    {"QZTM6150_SIM_FAIL", "QZTM6150SimGetAxisState=9",
     [](const Settings& s) { return fails(s, 0, Operation::kGetAxisState, std::nullopt, 9); },
     nullptr},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=4294967295",
     [](const Settings& s) { return fails(s, 0, Operation::kReset, std::nullopt, 0xFFFFFFFF); },
     nullptr},
    {"QZTM6150_SIM_FAIL", "QZT6150BuildCompTable=0XFFFFFFFF,QZT6150MotDevOpen:1=7",
     [](const Settings& s) {
         // The size is checked here because fails looks at one index only and would miss a third
         // rule. The row also shows that a capital 0X introduces a hexadecimal status, and that
         // one rule may lack a call number while its neighbour has one.
         return s.fail_rules.size() == 2 &&
                fails(s, 0, Operation::kBuildCompTable, std::nullopt, 0xFFFFFFFF) &&
                fails(s, 1, Operation::kDevOpen, 1, 7);
     },
     nullptr},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=1=2", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=1=2: not a status: 1=2"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset:1:2=5", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset:1:2=5: not a call number: 1:2"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=0", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=0: status 0 is success"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=0x0", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=0x0: status 0 is success"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset: no '=' in QZT6150MotReset"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=: empty status"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=0x", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=0x: not a status: 0x"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=12ab", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=12ab: not a status: 12ab"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=1x10", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=1x10: not a status: 1x10"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=0x100000000", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=0x100000000: status too large"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset:0=1", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset:0=1: call number 0; calls count from 1"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset:x=1", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset:x=1: not a call number: x"},
    {"QZTM6150_SIM_FAIL", "QZT6150MotReset=1,", nullptr,
     "QZTM6150: QZTM6150_SIM_FAIL=QZT6150MotReset=1,: empty item"},

    {"QZTM6150_TRACE", "calls.log", [](const Settings& s) { return s.trace_path == "calls.log"; },
     nullptr},
    {"QZTM6150_TRACE", "", nullptr, "QZTM6150: QZTM6150_TRACE=: no file named"},
    {"QZTM6150_TRACE", "run-%p.trace",
     [](const Settings& s) { return s.trace_path == "run-4321.trace"; }, nullptr},
    {"QZTM6150_TRACE", "%p%%p%%%p", [](const Settings& s) { return s.trace_path == "4321%p%4321"; },
     nullptr},
    {"QZTM6150_TRACE", "run-%d.trace", nullptr,
     "QZTM6150: QZTM6150_TRACE=run-%d.trace: a % stands only before p (the process id) or % (a %)"},
    {"QZTM6150_TRACE", "100%", nullptr,
     "QZTM6150: QZTM6150_TRACE=100%: a % stands only before p (the process id) or % (a %)"},

    // Control characters shown escaped, so that the problem is one line.
    {"QZTM6150_SIM_SPEED", "2\n", nullptr,
     "QZTM6150: QZTM6150_SIM_SPEED=2\\n: not a decimal number"},
    // Bytes above ASCII, as a name in UTF-8 has them, stand as they are.
    {"QZTM6150_SIM_BOARDS", "1\xc3\xa9", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=1\xc3\xa9: not a board number: 1\xc3\xa9"},
    {"QZTM6150_SIM_BOARDS", "1\x07", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=1\\x07: not a board number: 1\\x07"},
    {"QZTM6150_SIM_BOARDS", "1\x1f", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=1\\x1f: not a board number: 1\\x1f"},
    {"QZTM6150_SIM_BOARDS", "1\r\t\x1b\x7f\\", nullptr,
     "QZTM6150: QZTM6150_SIM_BOARDS=1\\r\\t\\x1b\\x7f\\: "
     "not a board number: 1\\r\\t\\x1b\\x7f\\"},
    {"QZTM6150_SIM_COLOUR", "green", [](const Settings& s) { return s.installed_boards == 1; },
     nullptr},
};

// Holds no state of its own; it only ties the parameter type to the tests below, so rows cannot
// affect each other through it.
class SettingValue : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SettingValue, IsTakenOrNamedInOneProblemLine) {
    const SettingCase& c = GetParam();
    // Holds the only variable that is set in this run. It must outlive the settings_read call,
    // since the lookup below hands out pointers into its strings.
    const std::map<std::string, std::string> environment = {{c.name, c.value}};
    // The lookup takes the place of the process's environment, so a test neither changes nor
    // depends on the real one. A name that is no setting passes without a problem on this path:
    // the QZTM6150_SIM_COLOUR row expects the default board and nothing reported, whereas
    // settings_read_lines reports an unknown name.
    const SettingsReading reading = settings_read(
        [&](const char* name) -> const char* {
            const auto found = environment.find(name);
            // Null means unset, which is different from set but empty: QZTM6150_SIM_BOARDS unset
            // gives board 0, while the row with "" expects the problem "empty item".
            return found == environment.end() ? nullptr : found->second.c_str();
        },
        kProcessId);
    if (c.problem == nullptr) {
        // The streamed message is evaluated only when the check fails, which is when there is a
        // first problem, so front() is not called on an empty vector.
        EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
        EXPECT_TRUE(reading.settings.readable);
        EXPECT_TRUE(c.means(reading.settings));
    } else {
        // An ASSERT, not an EXPECT, because the next line calls front(), which is undefined on an
        // empty vector; this one leaves the test first. Exactly one problem also proves that a
        // single bad value is not reported twice.
        ASSERT_EQ(reading.problems.size(), 1u);
        EXPECT_EQ(reading.problems.front(), c.problem);
        // A problem and readable go together: a caller that looks only at the settings can still
        // tell that they were not read.
        EXPECT_FALSE(reading.settings.readable);
    }
}

// Makes one test for each row, named by the row's position, so a row inserted in the middle
// renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, SettingValue, ::testing::ValuesIn(kSettingCases));

TEST(SettingsRead, DefaultsWithNothingSet) {
    // Every lookup answers null, so whatever the settings hold afterwards is their default.
    const SettingsReading reading = settings_read([](const char*) { return nullptr; }, kProcessId);
    EXPECT_TRUE(reading.problems.empty());
    EXPECT_TRUE(reading.settings.readable);
    // The value 1 is bit 0 alone: board 0 is installed, not a count of boards that happens to be
    // one.
    EXPECT_EQ(reading.settings.installed_boards.to_ulong(), 1u);
    EXPECT_EQ(reading.settings.speed, 1);
    // No limit is set. A given limit of 0 is refused as not positive, so the two cannot be
    // confused.
    EXPECT_FALSE(reading.settings.limit_pulses);
    EXPECT_TRUE(reading.settings.fail_rules.empty());
    EXPECT_TRUE(reading.settings.trace_path.empty());
}

// Settings given as lines of text, as a power-on takes them.
struct LinesCase {
    // Handed whole to settings_read_lines. The rows show that blank lines are skipped and that the
    // last line may lack its line end.
    const char* text;
    // May be null here, unlike in SettingCase, because the test checks it before the call.
    std::function<bool(const Settings&)> means;  // for good text
    // Empty for good text. The test compares the whole list, so a missing, additional or misplaced
    // line fails.
    std::vector<std::string> problems;           // for bad text: every line, in order
};

std::ostream& operator<<(std::ostream& out, const LinesCase& c) {
    // PrintToString quotes the text and escapes its line ends and tabs, so a row of several lines
    // prints as one. The std::string is needed because a bare char pointer would be printed with
    // its address as well.
    return out << testing::PrintToString(std::string(c.text));
}

// The same values as DefaultsWithNothingSet checks field by field, put in one predicate so that
// rows can name it as their means. A changed default has to be changed in both.
bool all_defaults(const Settings& s) {
    return s.installed_boards == 1 && s.speed == 1 && !s.limit_pulses && s.fail_rules.empty() &&
           s.trace_path.empty();
}

// The tail of each unknown-setting problem, listing the names in the order in which guesses and
// value problems also come. It is a std::string so that the rows can join a literal to it with +,
// and it must stay above the table, which is built from it at start-up in order of definition.
const std::string kAllSettings =
    "; the settings are QZTM6150_SIM_BOARDS, QZTM6150_SIM_SPEED, QZTM6150_SIM_LIMIT, "
    "QZTM6150_SIM_FAIL, QZTM6150_TRACE";

// An unknown name gets a guess when it is at most two edits from a setting, letter case aside.
// LAIT becomes LIMIT by one change and one insertion, and FAIL by two changes, so both are
// offered; SPOOK needs three changes to become SPEED, so none is. The guess is only a hint: the
// lower-case name is still refused.
const LinesCase kLinesCases[] = {
    {"", all_defaults, {}},
    {"\n\n", all_defaults, {}},
    // A name not given keeps its default.
    {"QZTM6150_SIM_LIMIT=15000\nQZTM6150_SIM_FAIL=QZT6150MotPtp:2=7",
     [](const Settings& s) {
         // Checks the settings that were not given as well as the two that were, so a value that
         // strayed into another setting would show.
         return s.limit_pulses == 15000 && fails(s, 0, Operation::kPtp, 2, 7) &&
                s.installed_boards == 1 && s.speed == 1 && s.trace_path.empty();
     },
     {}},
    {"QZTM6150_SIM_BOARDS=0-3\n\nQZTM6150_SIM_SPEED=2\nQZTM6150_TRACE=run-%p.trace\n",
     [](const Settings& s) {
         // The range 0-3 sets bits 0 to 3, which is 0xF. The %p is replaced here as on the
         // environment path, since the process id is passed to both readers.
         return boards_are(s, 0xF) && s.speed == 2 && s.trace_path == "run-4321.trace";
     },
     {}},
    // The value is all after the first '=', as in the environment.
    {"QZTM6150_SIM_FAIL=QZT6150MotReset=1",
     [](const Settings& s) { return fails(s, 0, Operation::kReset, std::nullopt, 1); },
     {}},

    {"QZTM6150_SIM_LIMT=15000",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_LIMT=15000: unknown setting QZTM6150_SIM_LIMT (did you mean "
      "QZTM6150_SIM_LIMIT?)" +
      kAllSettings}},
    {"qztm6150_sim_speed=2",
     nullptr,
     {"QZTM6150: qztm6150_sim_speed=2: unknown setting qztm6150_sim_speed (did you mean "
      "QZTM6150_SIM_SPEED?)" +
      kAllSettings}},
    // The first setting and the last are guessed as any other.
    {"QZTM6150_SIM_BORDS=0",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_BORDS=0: unknown setting QZTM6150_SIM_BORDS (did you mean "
      "QZTM6150_SIM_BOARDS?)" +
      kAllSettings}},
    {"QZTM6150_TRAC=x",
     nullptr,
     {"QZTM6150: QZTM6150_TRAC=x: unknown setting QZTM6150_TRAC (did you mean QZTM6150_TRACE?)" +
      kAllSettings}},
    // Two edits from both: both named, in the settings' order.
    {"QZTM6150_SIM_LAIT=1",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_LAIT=1: unknown setting QZTM6150_SIM_LAIT (did you mean "
      "QZTM6150_SIM_LIMIT or QZTM6150_SIM_FAIL?)" +
      kAllSettings}},
    // Three edits from the nearest: no guess.
    {"QZTM6150_SIM_SPOOK=1",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_SPOOK=1: unknown setting QZTM6150_SIM_SPOOK" + kAllSettings}},
    {"XYZQZTM6150_SIM_LIMIT=1",
     nullptr,
     {"QZTM6150: XYZQZTM6150_SIM_LIMIT=1: unknown setting XYZQZTM6150_SIM_LIMIT" + kAllSettings}},
    // Two letters left out in front: two edits, guessed.
    {"TM6150_SIM_LIMIT=1",
     nullptr,
     {"QZTM6150: TM6150_SIM_LIMIT=1: unknown setting TM6150_SIM_LIMIT (did you mean "
      "QZTM6150_SIM_LIMIT?)" +
      kAllSettings}},
    // Two letters put in at the end: two edits, guessed too.
    {"QZTM6150_SIM_LIMITXY=1",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_LIMITXY=1: unknown setting QZTM6150_SIM_LIMITXY (did you mean "
      "QZTM6150_SIM_LIMIT?)" +
      kAllSettings}},
    {"=1", nullptr, {"QZTM6150: =1: unknown setting " + kAllSettings}},
    {"QZTM6150_SIM_LIMIT", nullptr, {"QZTM6150: QZTM6150_SIM_LIMIT: not a line NAME=VALUE"}},
    {"x", nullptr, {"QZTM6150: x: not a line NAME=VALUE"}},
    // A control character in a name, or in a line that is none, shows escaped too.
    {"x\ty", nullptr, {"QZTM6150: x\\ty: not a line NAME=VALUE"}},
    {"Q\tX=1", nullptr, {"QZTM6150: Q\\tX=1: unknown setting Q\\tX" + kAllSettings}},
    {"QZTM6150_SIM_LIMIT=1\nQZTM6150_SIM_LIMIT=2",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_LIMIT=2: given a second time"}},
    // A line end of another system is part of the value, and shows escaped.
    {"QZTM6150_SIM_LIMIT=15000\r\n",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_LIMIT=15000\\r: not a whole number of pulses: 15000\\r"}},
    {"QZTM6150_SIM_FAIL=\x1b\tX=1",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_FAIL=\\x1b\\tX=1: unknown operation \\x1b\\tX; the operations are "
      "QZT6150MotDevOpen, QZT6150MotDevClose, QZT6150MotReset, QZT6150MotRdReg, QZT6150MotWrReg, "
      "QZT6150MotEnableEvent, QZT6150BuildCompTable, QZT6150MotAxisParaSet, QZT6150MotPtp, "
      "QZT6150MotExtMode, QZTM6150SimGetAxisState"}},
    // Every problem, those of the lines first, then those of the values.
    {"QZTM6150_SIM_SPEED=fast\nspeed\nQZTM6150_TRACE=",
     nullptr,
     {"QZTM6150: speed: not a line NAME=VALUE",
      "QZTM6150: QZTM6150_SIM_SPEED=fast: not a decimal number",
      "QZTM6150: QZTM6150_TRACE=: no file named"}},
    // The values' problems in the settings' order, whatever the order of their lines.
    {"QZTM6150_TRACE=\nQZTM6150_SIM_FAIL=x\nQZTM6150_SIM_LIMIT=0\nQZTM6150_SIM_SPEED=0\n"
     "QZTM6150_SIM_BOARDS=16",
     nullptr,
     {"QZTM6150: QZTM6150_SIM_BOARDS=16: board 16 above 15",
      "QZTM6150: QZTM6150_SIM_SPEED=0: not positive",
      "QZTM6150: QZTM6150_SIM_LIMIT=0: not positive", "QZTM6150: QZTM6150_SIM_FAIL=x: no '=' in x",
      "QZTM6150: QZTM6150_TRACE=: no file named"}},
};

// A class separate from SettingValue because a fixture has one parameter type, and these rows are
// of another.
class SettingsLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SettingsLines, AreTakenOrNamedInProblemLines) {
    const LinesCase& c = GetParam();
    const SettingsReading reading = settings_read_lines(c.text, kProcessId);
    // One comparison serves both kinds of row, since good text expects an empty list. Order
    // counts: problems of the lines come before those of the values.
    EXPECT_EQ(reading.problems, c.problems);
    // Readable must be true exactly when no problem is expected, so a single bad line is enough to
    // make the whole text unreadable.
    EXPECT_EQ(reading.settings.readable, c.problems.empty());
    // Bad rows carry no means, and an empty std::function tests false, so what the settings hold
    // after a refusal is left unchecked.
    if (c.means) {
        EXPECT_TRUE(c.means(reading.settings));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLines, ::testing::ValuesIn(kLinesCases));

// Why parse refuses text, or "" when it takes it.
template <typename Parse>
std::string refusal(Parse parse, const std::string& text) {
    // Only std::invalid_argument counts as a refusal. Another exception type passes through and
    // fails the test, so a parser that lets a different one escape is noticed.
    try {
        parse(text);
        // An accepted text yields "", which differs from each message the tests expect, so a
        // wrongly accepted value fails its comparison.
        return "";
    } catch (const std::invalid_argument& error) {
        // The bare reason, without the "QZTM6150: NAME=VALUE: " in front that the readers'
        // problems have.
        return error.what();
    }
}

// Takes one rule as it stands in QZTM6150_SIM_FAIL, for example "Ptp=5", and goes straight to the
// parser without either reader.
std::string fail_refusal(const std::string& text) {
    return refusal(settings_parse_fail, text);
}

std::string speed_refusal(const std::string& text) {
    return refusal(settings_parse_speed, text);
}

// Operation names are guessed by their ending and not by edits, as setting names are. The typed
// name must be the end of exactly one operation.
TEST(SettingsParseFail, AnUnknownOperationNamesTheOneMeantAndAllThereAre) {
    const std::string all =
        "; the operations are QZT6150MotDevOpen, QZT6150MotDevClose, QZT6150MotReset, "
        "QZT6150MotRdReg, QZT6150MotWrReg, QZT6150MotEnableEvent, QZT6150BuildCompTable, "
        "QZT6150MotAxisParaSet, QZT6150MotPtp, QZT6150MotExtMode, QZTM6150SimGetAxisState";
    // The end of a name, in any letter case, when it ends one name only.
    EXPECT_EQ(fail_refusal("Ptp=5"), "unknown operation Ptp (did you mean QZT6150MotPtp?)" + all);
    // A whole name in the wrong letter case is its own ending, so it is guessed, yet still refused
    // as it stands.
    EXPECT_EQ(fail_refusal("qzt6150motreset=1"),
              "unknown operation qzt6150motreset (did you mean QZT6150MotReset?)" + all);
    // The call number is cut off before the name is compared and reported; with ":2" left on, no
    // operation would end that way.
    EXPECT_EQ(fail_refusal("buildcomptable:2=1"),
              "unknown operation buildcomptable (did you mean QZT6150BuildCompTable?)" + all);
    // One letter is enough when it decides: QZT6150MotPtp is the only operation in the list that
    // ends in p.
    EXPECT_EQ(fail_refusal("p=5"), "unknown operation p (did you mean QZT6150MotPtp?)" + all);
    // Reg ends both register operations; the others end none.
    EXPECT_EQ(fail_refusal("Reg=5"), "unknown operation Reg" + all);
    EXPECT_EQ(fail_refusal("QZT6150MotFly=1"), "unknown operation QZT6150MotFly" + all);
    // One letter too many is a single edit, but no operation ends in this text, so there is no
    // guess.
    EXPECT_EQ(fail_refusal("QZT6150MotPtpX=1"), "unknown operation QZT6150MotPtpX" + all);
    // An empty name ends every operation, so it picks out none. The message keeps the space where
    // the name would stand.
    EXPECT_EQ(fail_refusal("=1"), "unknown operation " + all);
}

// At such a speed simulated time would run out of doubles while the library is loaded: a move
// started at an infinite time has no elapsed time to place it by. Past the range of a double the
// number is still too large, and below it too small, not something other than a number; so is a
// speed that a double holds but that makes a tick of the clock round to no simulated time.
TEST(SettingsParseSpeed, RefusesASpeedTooLargeForSimulatedTimeOrTooSmallToTell) {
    const std::string too_large = "too large: simulated time would overflow";
    const std::string too_small = "too small: indistinguishable from zero";
    // Either side of the largest, about 9.7e297.
    EXPECT_EQ(speed_refusal("1" + std::string(298, '0')), too_large);
    // This is 9e297, just below. The comparison is exact, so parsing must give the same double as
    // the literal.
    EXPECT_EQ(settings_parse_speed("9" + std::string(297, '0')), 9e297);
    EXPECT_EQ(speed_refusal("1" + std::string(300, '0')), too_large);
    EXPECT_EQ(speed_refusal("1" + std::string(5000, '0')), too_large);
    // Leading zeros and a fraction do not hide the size: the number is still about 1e400, past the
    // range of a double.
    EXPECT_EQ(speed_refusal("0001" + std::string(400, '0') + ".5"), too_large);
    // This is 1e-331, below the smallest double above zero, about 4.9e-324. It must be called too
    // small, not "not positive" as a written 0 is.
    EXPECT_EQ(speed_refusal("0." + std::string(330, '0') + "1"), too_small);
    EXPECT_EQ(speed_refusal("." + std::string(400, '0') + "7"), too_small);
    // This is 1e-316, which a double can still hold, so it is the limit of the simulated clock
    // that refuses it and not the range of the type.
    EXPECT_EQ(speed_refusal("0." + std::string(315, '0') + "1"), too_small);
    EXPECT_EQ(settings_parse_speed("0." + std::string(300, '0') + "1"), 1e-301);
    // Either side of the smallest, about 2.5e-315.
    EXPECT_EQ(speed_refusal("0." + std::string(314, '0') + "2"), too_small);
    EXPECT_EQ(settings_parse_speed("0." + std::string(314, '0') + "3"), 3e-315);
    // A long run of digits alone is no reason to refuse: 201 of them are taken as 1e200.
    EXPECT_EQ(settings_parse_speed("1" + std::string(200, '0')), 1e200);
}

}  // namespace
}  // namespace qztsim
