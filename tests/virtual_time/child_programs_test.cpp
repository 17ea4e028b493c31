// Programs started under virtual time, by each exec function and posix_spawn: their clocks continue
// from where the starting process's stood, with any number of copies of the library loaded, and
// they see exactly the environment they were given; a hand-off of clocks out of range, or not of
// its form, is refused.
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clock_reads.h"

// Starts one small program in several ways from a process whose virtual clock has been moved
// ahead, and checks what that program reports. Each row of kLaunches starts the child with its
// output on a pipe and returns its process id; child_lines then drains the pipe, waits for the
// exit and splits the output into lines. The test compares the first two lines with clock readings
// taken just before the start, and the rest with the environment that the launch should have
// handed over.
extern char** environ;

namespace {

const char kChild[] = CLOCK_CHILD_PATH;
// The clocks it prints, in order: the monotonic and real-time clocks, boot time, TAI.
constexpr clockid_t kPrintedClocks[] = {CLOCK_MONOTONIC, CLOCK_REALTIME, CLOCK_BOOTTIME, CLOCK_TAI};
constexpr std::size_t kPrintedClockCount = std::size(kPrintedClocks);
// The child's name without its folder, which the functions that search PATH are given.
const std::string kChildName = std::filesystem::path(kChild).filename().string();
// Its arguments, after its name alone (not the path it is started from): a sleep of no time.
char* const kChildArguments[] = {const_cast<char*>(kChildName.c_str()), const_cast<char*>("0"),
                                 nullptr};

// The flag must agree with what start does, because the test picks the expected environment by it.
// The lambdas in the table capture nothing, which lets them convert to this plain function
// pointer.
struct Launch {
    const char* name;
    bool passes_environment;  ///< whether it passes envp, or else the process's own environment
    // Starts the child with its standard output on out; returns its process id.
    pid_t (*start)(int out, char* const* envp);
};

// Forks, and in the child puts standard output on out and calls exec.
pid_t forked(int out, char* const* envp, void (*exec)(char* const* envp)) {
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        // A successful exec does not return, so the next line runs only on failure. It uses _exit
        // so that the copied process does not flush the parent's buffers or run its exit handlers,
        // and 127 then shows up as a failed exit status in child_lines.
        exec(envp);
        _exit(127);
    }
    return pid;
}

pid_t spawned(int out, char* const* envp, bool search) {
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = -1;
    if (search) {
        posix_spawnp(&pid, kChildName.c_str(), &actions, nullptr, kChildArguments, environ);
    } else {
        posix_spawn(&pid, kChild, &actions, nullptr, kChildArguments, envp);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

const Launch kLaunches[] = {
    {"execve", true,
     [](int out, char* const* envp) {
         return forked(out, envp, [](char* const* e) { execve(kChild, kChildArguments, e); });
     }},
    {"execv", false,
     [](int out, char* const* envp) {
         return forked(out, envp, [](char* const*) { execv(kChild, kChildArguments); });
     }},
    {"execvpe", true,
     [](int out, char* const* envp) {
         return forked(out, envp,
                       [](char* const* e) { execvpe(kChildName.c_str(), kChildArguments, e); });
     }},
    {"execvp", false,
     [](int out, char* const* envp) {
         return forked(out, envp,
                       [](char* const*) { execvp(kChildName.c_str(), kChildArguments); });
     }},
    {"execl", false,
     [](int out, char* const* envp) {
         return forked(out, envp,
                       [](char* const*) { execl(kChild, kChildName.c_str(), "0", nullptr); });
     }},
    {"execlp", false,
     [](int out, char* const* envp) {
         return forked(out, envp, [](char* const*) {
             execlp(kChildName.c_str(), kChildName.c_str(), "0", nullptr);
         });
     }},
    {"execle", true,
     [](int out, char* const* envp) {
         return forked(out, envp,
                       [](char* const* e) { execle(kChild, kChildName.c_str(), "0", nullptr, e); });
     }},
    {"fexecve", true,
     [](int out, char* const* envp) {
         return forked(out, envp, [](char* const* e) {
             // The descriptor closes itself as the program starts. That suits a binary; a script's
             // interpreter could no longer open it.
             fexecve(open(kChild, O_RDONLY | O_CLOEXEC), kChildArguments, e);
         });
     }},
    {"posix_spawn", true, [](int out, char* const* envp) { return spawned(out, envp, false); }},
    {"posix_spawnp", false, [](int out, char* const* envp) { return spawned(out, envp, true); }},
};

// Everything the child that start(out) starts printed on out, a line each, once it has exited.
std::vector<std::string> child_lines(const std::function<pid_t(int out)>& start) {
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    const pid_t pid = start(pipe_ends[1]);
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A time as the clock child prints it, SECONDS.NANOSECONDS.
timespec printed_time(const std::string& line) {
    const std::size_t point = line.find('.');
    return timespec{static_cast<time_t>(std::stoll(line.substr(0, point))),
                    static_cast<long>(std::stol(line.substr(point + 1)))};
}

std::vector<std::string> own_environment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

// The functions that search PATH find the child by its name alone, in the child's folder, which
// comes first.
TEST_F(VirtualTime, StartedProgramsContinueFromTheClockAndSeeTheirEnvironment) {
    const std::string path = std::getenv("PATH");
    setenv("PATH", (std::filesystem::path(kChild).parent_path().string() + ":" + path).c_str(), 1);
    sleep(3600);  // the lead a program starting from the real clocks would lack
    std::string preload = std::string("LD_PRELOAD=") + std::getenv("LD_PRELOAD");
    std::string marker = "VIRTUAL_TIME_TEST=given";
    std::string like_the_clock = "QZTM6150_VIRTUAL_CLOCKS=given";    // not the clock's entry
    std::string stale_clock = "QZTM6150_VIRTUAL_CLOCK=0:5:0,1:5:0";  // replaced by the clock now
    char* const given[] = {preload.data(), marker.data(), like_the_clock.data(), stale_clock.data(),
                           nullptr};
    for (const Launch& launch : kLaunches) {
        SCOPED_TRACE(launch.name);
        std::vector<int64_t> before_ns;
        for (const clockid_t clock : kPrintedClocks) {
            before_ns.push_back(read_ns(clock));
        }
        const std::vector<std::string> lines =
            child_lines([&](int out) { return launch.start(out, given); });
        ASSERT_GE(lines.size(), kPrintedClockCount + 1);
        for (std::size_t index = 0; index < kPrintedClockCount; ++index) {
            SCOPED_TRACE(kPrintedClocks[index]);
            const int64_t child_ns = nanoseconds(printed_time(lines[index]));
            EXPECT_GE(child_ns, before_ns[index]);
            EXPECT_LT(child_ns, before_ns[index] + kNanosecondsPerSecond);
        }
        EXPECT_EQ(lines[kPrintedClockCount], kChildName + " 0 ");
        const std::vector<std::string> expected =
            launch.passes_environment ? std::vector<std::string>{preload, marker, like_the_clock}
                                      : own_environment();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + kPrintedClockCount + 1, lines.end()),
                  expected);
    }
    setenv("PATH", path.c_str(), 1);
}

// execve with no environment at all, as Linux allows: the program starts, without the library
// (which only LD_PRELOAD would name), so with the clock's entry left in its environment.
TEST_F(VirtualTime, ProgramStartedWithNoEnvironmentRuns) {
    const std::vector<std::string> lines = child_lines([](int out) {
        return forked(out, nullptr, [](char* const*) { execve(kChild, kChildArguments, nullptr); });
    });
    ASSERT_EQ(lines.size(), kPrintedClockCount + 2);
    EXPECT_EQ(lines[kPrintedClockCount], kChildName + " 0 ");
    EXPECT_EQ(lines.back().rfind("QZTM6150_VIRTUAL_CLOCK=", 0), 0U) << lines.back();
}

// Starts the clock child with arguments after its name and exactly environment, standard output on
// out, through the system call itself, past this process's library and its hand-off.
pid_t started_directly(int out, std::vector<std::string> arguments,
                       std::vector<std::string> environment) {
    arguments.insert(arguments.begin(), kChild);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        syscall(SYS_execve, kChild, argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::string own_library() {
    return std::getenv("LD_PRELOAD");
}

// A program that sleeps an hour with several copies of the library loaded and then starts another
// through execv: the one it starts begins where its clock stood, an hour on from the real clock.
TEST_F(VirtualTime, StartedProgramsContinueTheClockWithSeveralCopiesOfTheLibraryLoaded) {
    // Copies of its own, as other builds' suites may run this test at the same time.
    std::vector<std::string> copies;
    for (const char* name : {"copy", "second-copy"}) {
        copies.push_back(testing::TempDir() + "libqztm6150-virtual-time-" + name + "-" +
                         std::to_string(getpid()) + ".so");
        std::filesystem::copy_file(own_library(), copies.back(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const std::string& copy = copies[0];
    const std::string preloads[] = {own_library() + ":" + copy, copy + ":" + own_library(),
                                    own_library() + ":" + own_library(),
                                    own_library() + ":" + copy + ":" + copies[1]};
    constexpr int64_t kHour_ns = int64_t{3600} * kNanosecondsPerSecond;
    for (const std::string& preload : preloads) {
        SCOPED_TRACE(preload);
        const int64_t real_before_ns = system_read_ns(CLOCK_MONOTONIC);
        const std::vector<std::string> lines = child_lines([&](int out) {
            return started_directly(out, {"3600", "exec"}, {"LD_PRELOAD=" + preload});
        });
        ASSERT_GE(lines.size(), 1U);
        const int64_t child_monotonic_ns = nanoseconds(printed_time(lines[0]));
        EXPECT_GE(child_monotonic_ns, real_before_ns + kHour_ns);
        EXPECT_LT(child_monotonic_ns,
                  system_read_ns(CLOCK_MONOTONIC) + kHour_ns + kNanosecondsPerSecond);
    }
    for (const std::string& each : copies) {
        std::filesystem::remove(each);
    }
}

struct HandOff {
    const char* value;  ///< of QZTM6150_VIRTUAL_CLOCK
    const char* sleep_s;
    clockid_t clock;         ///< the clock to check: monotonic, printed first, or real-time
    bool taken;              ///< or else refused, every clock starting from its real value
    int64_t shown_s = 0;     ///< the clock's seconds after the sleep, where the value is taken
    bool handed_on = false;  ///< the child, after the sleep, starts itself anew through execv
};

constexpr int64_t kLongest_s = std::numeric_limits<int64_t>::max();
// The latest start a clock may have: 2^62 ns, the whole range of sleeps, before the largest time_t.
constexpr int64_t kLatestStart_s = kLongest_s - 4611686018;  // and 572612095 ns

const HandOff kHandOffs[] = {
    {"0:9223372036854775807:999999999", "0", CLOCK_REALTIME, false},
    {"1:9223372036854775807:0", "10", CLOCK_MONOTONIC, false},
    {"1:-5:0", "0", CLOCK_MONOTONIC, false},
    {"1:-1:999999999", "0", CLOCK_MONOTONIC, false},
    {"1:0:0", "0", CLOCK_MONOTONIC, true, 0},
    {"0:-5:0", "0", CLOCK_REALTIME, true, -5},              // before 1970
    {"0:0100:0999999999", "0", CLOCK_REALTIME, true, 100},  // decimal, leading zeros and all
    {"0:1000000000:0", "0", CLOCK_MONOTONIC, false},        // a clock not given starts real
    {"0:-1000000000:0", "0", CLOCK_REALTIME, true, -1000000000, true},  // and handed on
    {"0:9223372032243089789:572612095", "0", CLOCK_REALTIME, true, kLatestStart_s},
    // A sleep to the end of the range, then reads past it: the clock stops at the largest time.
    {"0:9223372032243089789:572612095", "9223372036854775807", CLOCK_REALTIME, true, kLongest_s},
    {"0:9223372032243089789:572612096", "0", CLOCK_REALTIME, false},
    {"1:9223372032243089789:0", "0", CLOCK_MONOTONIC, true, kLatestStart_s},
    {"1:9223372032243089790:0", "0", CLOCK_MONOTONIC, false},
    {"0:100:0,1:-5:0", "0", CLOCK_REALTIME, false},  // one clock out of range refuses them all
    // Nor may the other clocks that count from the machine's start be negative (the monotonic
    // clock's start far from any machine's uptime shows whether it was taken): the raw and coarse
    // monotonic clocks, boot time and its alarm clock.
    {"1:1000000000:0,4:-5:0", "0", CLOCK_MONOTONIC, false},
    {"1:1000000000:0,6:-5:0", "0", CLOCK_MONOTONIC, false},
    {"1:1000000000:0,7:-5:0", "0", CLOCK_MONOTONIC, false},
    {"1:1000000000:0,9:-5:0", "0", CLOCK_MONOTONIC, false},
    // Values not of the form: a clock past the last there is or before the first, nanoseconds out
    // of their range, a space in place of the comma, a number missing, another character in place
    // of a colon.
    {"12:0:0,1:1000000000:0", "0", CLOCK_MONOTONIC, false},
    {"-1:0:0,1:1000000000:0", "0", CLOCK_MONOTONIC, false},
    {"1:1000000000:-1", "0", CLOCK_MONOTONIC, false},
    {"1:1000000000:1000000000", "0", CLOCK_MONOTONIC, false},
    {"1:1000000000:0 0:5:0", "0", CLOCK_MONOTONIC, false},
    {":5:0", "0", CLOCK_REALTIME, false},
    {"0::0", "0", CLOCK_REALTIME, false},
    {"0:5:", "0", CLOCK_REALTIME, false},
    {"0;5:0", "0", CLOCK_REALTIME, false},
    {"1:1000000000:0,0::0", "0", CLOCK_MONOTONIC, false},  // a clock not of the form refuses all
    {"1:1000000000:0,:5:0", "0", CLOCK_MONOTONIC, false},
};

// The seconds from from_s to to_s, a test failure where they do not fit in 64 bits.
int64_t seconds_from(int64_t from_s, int64_t to_s) {
    int64_t apart_s = 0;
    EXPECT_FALSE(__builtin_sub_overflow(to_s, from_s, &apart_s))
        << from_s << " s to " << to_s << " s";
    return apart_s;
}

TEST_F(VirtualTime, HandOffOfClocksOutOfRangeIsRefused) {
    for (const HandOff& hand_off : kHandOffs) {
        SCOPED_TRACE(std::string(hand_off.value) + " then a sleep of " + hand_off.sleep_s + " s" +
                     (hand_off.handed_on ? " and an execv" : ""));
        const int64_t real_before_s = system_read_ns(hand_off.clock) / kNanosecondsPerSecond;
        const std::vector<std::string> lines = child_lines([&](int out) {
            std::vector<std::string> arguments = {hand_off.sleep_s};
            if (hand_off.handed_on) {
                arguments.push_back("exec");
            }
            return started_directly(out, arguments,
                                    {"LD_PRELOAD=" + own_library(),
                                     std::string("QZTM6150_VIRTUAL_CLOCK=") + hand_off.value});
        });
        ASSERT_GE(lines.size(), 2U);
        const int64_t shown_s =
            printed_time(lines[hand_off.clock == CLOCK_MONOTONIC ? 0 : 1]).tv_sec;
        if (hand_off.taken) {
            const int64_t late_s = seconds_from(hand_off.shown_s, shown_s);
            EXPECT_GE(late_s, 0);
            EXPECT_LE(late_s, 1);
        } else {
            const int64_t late_s =
                seconds_from(real_before_s, shown_s) - std::stoll(hand_off.sleep_s);
            EXPECT_GE(late_s, 0);
            EXPECT_LE(late_s, 2);
        }
    }
}

}  // namespace
