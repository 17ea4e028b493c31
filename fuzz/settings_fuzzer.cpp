// Fuzzes the settings reader with any values of its five settings: it never fails but through a
// problem line, a value it takes lies in its documented range, and a value it refuses keeps the
// setting's default and is named in exactly one problem line, which holds no line end. The same
// values given as a power-on's lines, where they hold no line end, read the same; and the whole
// input read as such lines fails only through problem lines of one line each. The input holds the
// values in the order of kSettingNames, each ended by a zero byte; the settings after the last
// value are unset.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edges/settings_reader.h"
#include "edges/sim_clock.h"

namespace {

using qztsim::kSettingNames;

// The process id a trace file name's %p stands for.
const uint64_t kProcessId = 4321;

void Require(bool holds, const char* what, const std::string& name, const std::string& value) {
    if (!holds) {
        std::fprintf(stderr, "%s: %s=%s\n", what, name.c_str(), value.c_str());
        std::abort();
    }
}

// Whether the setting name, set to value, was taken into settings within its range.
bool Taken(const std::string& name, const std::string& value, const qztsim::Settings& settings) {
    if (name == "QZTM6150_SIM_BOARDS") {
        return settings.installed_boards.any();
    }
    if (name == "QZTM6150_SIM_SPEED") {
        return settings.speed > 0 && settings.speed <= qztsim::kSimSpeedMax;
    }
    if (name == "QZTM6150_SIM_LIMIT") {
        return settings.limit_pulses && *settings.limit_pulses > 0;
    }
    if (name == "QZTM6150_SIM_FAIL") {
        bool valid = !settings.fail_rules.empty();
        for (const qztsim::FailRule& rule : settings.fail_rules) {
            valid = valid && rule.status != 0 && (!rule.call_number || *rule.call_number > 0);
        }
        return valid;
    }
    // A name without % is taken as it is; %p and %% change it.
    return value.find('%') == std::string::npos ? settings.trace_path == value
                                                : !settings.trace_path.empty();
}

// Whether the setting name still has its default in settings.
bool KeptDefault(const std::string& name, const qztsim::Settings& settings) {
    const qztsim::Settings defaults;
    if (name == "QZTM6150_SIM_BOARDS") {
        return settings.installed_boards == defaults.installed_boards;
    }
    if (name == "QZTM6150_SIM_SPEED") {
        return settings.speed == defaults.speed;
    }
    if (name == "QZTM6150_SIM_LIMIT") {
        return !settings.limit_pulses;
    }
    if (name == "QZTM6150_SIM_FAIL") {
        return settings.fail_rules.empty();
    }
    return settings.trace_path.empty();
}

bool SameRules(const std::vector<qztsim::FailRule>& a, const std::vector<qztsim::FailRule>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.operation == y.operation && x.call_number == y.call_number && x.status == y.status;
    });
}

bool SameReading(const qztsim::SettingsReading& a, const qztsim::SettingsReading& b) {
    return a.problems == b.problems && a.settings.readable == b.settings.readable &&
           a.settings.installed_boards == b.settings.installed_boards &&
           a.settings.speed == b.settings.speed &&
           a.settings.limit_pulses == b.settings.limit_pulses &&
           SameRules(a.settings.fail_rules, b.settings.fail_rules) &&
           a.settings.trace_path == b.settings.trace_path;
}

// The environment's settings as a power-on's lines, unless a value holds a line end.
std::optional<std::string> AsLines(const std::map<std::string, std::string>& environment) {
    std::string lines;
    for (const auto& [name, value] : environment) {
        if (value.find('\n') != std::string::npos) {
            return std::nullopt;
        }
        lines += name + "=" + value + "\n";
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::string, std::string> environment;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (const std::string_view name : kSettingNames) {
        const std::size_t end = input.find('\0', start);
        if (end == std::string::npos) {
            break;
        }
        environment[std::string(name)] = input.substr(start, end - start);
        start = end + 1;
    }

    const qztsim::SettingsReading reading = qztsim::settings_read(
        [&](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        },
        kProcessId);

    std::size_t refused = 0;
    for (const auto& [name, value] : environment) {
        // The value shows escaped, as every problem line shows it.
        const std::string named = qztsim::settings_problem(name, value, "");
        std::size_t lines = 0;
        for (const std::string& problem : reading.problems) {
            lines += problem.compare(0, named.size(), named) == 0 ? 1 : 0;
            Require(problem.find_first_of("\n\r") == std::string::npos,
                    "a problem line of more than one line", name, value);
        }
        Require(lines <= 1, "more than one problem line", name, value);
        if (lines == 0) {
            Require(Taken(name, value, reading.settings), "taken out of range", name, value);
        } else {
            Require(KeptDefault(name, reading.settings), "refused but changed", name, value);
            ++refused;
        }
    }
    Require(reading.problems.size() == refused, "a problem line for no setting", "", "");
    Require(reading.settings.readable == (refused == 0), "readable does not match the problems", "",
            "");

    if (const std::optional<std::string> lines = AsLines(environment)) {
        Require(SameReading(qztsim::settings_read_lines(*lines, kProcessId), reading),
                "read otherwise as lines", "", *lines);
    }
    const qztsim::SettingsReading as_lines = qztsim::settings_read_lines(input, kProcessId);
    for (const std::string& problem : as_lines.problems) {
        Require(problem.find_first_of("\n\r") == std::string::npos,
                "a problem line of more than one line", "", input);
    }
    Require(as_lines.settings.readable == as_lines.problems.empty(),
            "readable does not match the problems", "", input);
    return 0;
}
