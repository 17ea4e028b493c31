// Programs started under virtual time, by each exec function and posix_spawn: their clocks continue
// from where the starting process's stood, and they see exactly the environment they were given.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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
// The exec functions take pointers to non-const characters but do not write through them, which
// makes the cast harmless. The null ends the list.
char* const kChildArguments[] = {const_cast<char*>(kChild), nullptr};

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

// The file action does in the new process what dup2 does in forked. With search set, envp is
// ignored and environ is passed, so that row counts as one that hands on the process's own
// environment.
pid_t spawned(int out, char* const* envp, bool search) {
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = -1;
    if (search) {
        posix_spawnp(&pid, kChild, &actions, nullptr, kChildArguments, environ);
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
         return forked(out, envp, [](char* const* e) { execvpe(kChild, kChildArguments, e); });
     }},
    {"execvp", false,
     [](int out, char* const* envp) {
         return forked(out, envp, [](char* const*) { execvp(kChild, kChildArguments); });
     }},
    {"execl", false,
     [](int out, char* const* envp) {
         return forked(out, envp, [](char* const*) { execl(kChild, kChild, nullptr); });
     }},
    {"execlp", false,
     [](int out, char* const* envp) {
         return forked(out, envp, [](char* const*) { execlp(kChild, kChild, nullptr); });
     }},
    {"execle", true,
     [](int out, char* const* envp) {
         // The environment follows the null that ends the arguments.
         return forked(out, envp, [](char* const* e) { execle(kChild, kChild, nullptr, e); });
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

// Everything the child printed, a line each, once it has exited.
std::vector<std::string> child_lines(const Launch& launch, char* const* envp) {
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    const pid_t pid = launch.start(pipe_ends[1], envp);
    // The parent must give up its own write end before reading, or read would never report the end
    // of the output. Reading also comes before waitpid, since a child that fills the pipe would
    // block and never exit.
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

std::vector<std::string> own_environment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

TEST_F(VirtualTime, StartedProgramsContinueFromTheClockAndSeeTheirEnvironment) {
    sleep(3600);  // the lead a program starting from the real clocks would lack
    // The given environment replaces the whole of the parent's, so the preload has to be named
    // again for the child to run under virtual time. The test needs LD_PRELOAD to be set.
    std::string preload = std::string("LD_PRELOAD=") + std::getenv("LD_PRELOAD");
    std::string marker = "VIRTUAL_TIME_TEST=given";
    char* const given[] = {preload.data(), marker.data(), nullptr};
    for (const Launch& launch : kLaunches) {
        SCOPED_TRACE(launch.name);
        const int64_t monotonic_before_ns = monotonic_ns();
        const int64_t realtime_before_ns = read_ns(CLOCK_REALTIME);
        const std::vector<std::string> lines = child_lines(launch, given);
        // The indexing and the begin() + 2 below need both clock lines, so the test stops here
        // without them.
        ASSERT_GE(lines.size(), 2U);
        const int64_t child_monotonic_ns = std::stoll(lines[0]);
        const int64_t child_realtime_ns = std::stoll(lines[1]);
        EXPECT_GE(child_monotonic_ns, monotonic_before_ns);
        // With the parent at 5000 s, the child must read at least 5000 s and less than 5001 s. The
        // lower bound catches a lost lead, the upper one a lead added twice.
        EXPECT_LT(child_monotonic_ns, monotonic_before_ns + kNanosecondsPerSecond);
        EXPECT_GE(child_realtime_ns, realtime_before_ns);
        EXPECT_LT(child_realtime_ns, realtime_before_ns + kNanosecondsPerSecond);
        const std::vector<std::string> expected = launch.passes_environment
                                                      ? std::vector<std::string>{preload, marker}
                                                      : own_environment();
        // Order and number count too, so a variable added on the way to the child would fail this.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
    }
}

}  // namespace
