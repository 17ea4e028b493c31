// Reading the module's settings: from the environment when the library loads, and from either
// the environment or lines of text at a power-on.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/board.h"
#include "module/fault_injector.h"
#include "module/settings.h"

namespace qztsim {

// The parsers of single settings. Each returns the value of text or throws std::invalid_argument
// whose what() says what is wrong with it.
std::bitset<kBoardCount> settings_parse_boards(std::string_view text);  // "0,3,7-9"
double settings_parse_speed(std::string_view text);                     // "20", "0.5"
int32_t settings_parse_limit(std::string_view text);                    // "50000"
std::vector<FailRule> settings_parse_fail(std::string_view text);       // "QZT6150MotPtp:2=0x0603"
// The trace file's name, with %p replaced by process_id and %% by %: "run-%p.trace".
std::string settings_parse_trace(std::string_view text, uint64_t process_id);

// The settings' names, those of their environment variables, in the order they are read.
inline constexpr const char* kSettingBoards = "QZTM6150_SIM_BOARDS";
inline constexpr const char* kSettingSpeed = "QZTM6150_SIM_SPEED";
inline constexpr const char* kSettingLimit = "QZTM6150_SIM_LIMIT";
inline constexpr const char* kSettingFail = "QZTM6150_SIM_FAIL";
inline constexpr const char* kSettingTrace = "QZTM6150_TRACE";
inline constexpr std::array<std::string_view, 5> kSettingNames = {
    kSettingBoards, kSettingSpeed, kSettingLimit, kSettingFail, kSettingTrace};

struct SettingsReading {
    Settings settings;
    std::vector<std::string> problems;  ///< one line per bad setting: "QZTM6150: NAME=value: why"
};

// Reads every setting through lookup (getenv, or a test's table; null when unset), for the process
// of that id. A bad setting keeps its default, adds a problem and clears settings.readable.
// Unknown names are never asked.
SettingsReading settings_read(const std::function<const char*(const char*)>& lookup,
                              uint64_t process_id);

// Reads the settings from text, lines NAME=VALUE apart by "\n", with the names and the syntax
// of the environment variables; a setting not given keeps its default. Empty lines are
// skipped, so "" is every default and a last "\n" is allowed. A problem each, clearing
// settings.readable: a line with no '=', a name that is no setting's (with the settings it most
// likely means), a name given a second time, and every bad value as settings_read finds them.
SettingsReading settings_read_lines(std::string_view text, uint64_t process_id);

// Returns the problem line for a setting whose value could not be used. Control characters in
// name, value and why show escaped, so that it is always one line.
std::string settings_problem(std::string_view name, std::string_view value, std::string_view why);

}  // namespace qztsim
