// ChildProcess on POSIX systems: posix_spawn, two pipes, poll.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts a program with its standard streams redirected, feeds its input, and collects its output
// until it ends. The constructor builds the child's environment and two pipes, spawns it and keeps
// the parent's pipe ends in Platform; a failure along the way leaves pid at -1. ReadSome appends
// to output_ and closes its end once the output is over, and WaitForExit then reaps the child. A
// field at -1 means closed or reaped, which lets the destructor run after any of these steps.
extern char** environ;

struct ChildProcess::Platform {
    pid_t pid = -1;   // -1 before a successful start and after the child is reaped
    int input = -1;   // write end of the child's standard input
    int output = -1;  // read end of the child's standard output
};

namespace {

const char kOwnPrefix[] = "QZTM6150_";

// Resets the caller's descriptor to -1, so a second call does nothing instead of closing a number
// since reused.
void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Whether the environment's entry, "name=value", is of a variable that settings give anew.
bool SetAnew(const char* entry, const EnvironmentSettings& settings) {
    for (const auto& setting : settings) {
        const std::size_t length = setting.first.size();
        // The '=' test demands the whole name: setting "AB" matches "AB=1" but not "ABC=1".
        if (std::strncmp(entry, setting.first.c_str(), length) == 0 && entry[length] == '=') {
            return true;
        }
    }
    return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const EnvironmentSettings& settings, const std::string& errorPath)
    : platform_(new Platform) {
    // A child that ends before reading all its input must fail a write, not end the tests.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, kOwnPrefix, sizeof kOwnPrefix - 1) != 0 &&
            !SetAnew(*entry, settings)) {
            environment.push_back(*entry);
        }
    }
    for (const auto& setting : settings) {
        environment.push_back(setting.first + "=" + setting.second);
    }
    // Taken only once environment is complete: a later push_back could move the strings and leave
    // these pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(&entry[0]);
    }
    envp.push_back(nullptr);

    int inputPipe[2];
    int outputPipe[2];
    // Close-on-exec keeps the parent's ends out of the child; one holding its own input's write
    // end would never meet end of input. The copies dup2 makes lack the flag and survive.
    if (pipe2(inputPipe, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        close(inputPipe[0]);
        close(inputPipe[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    if (errorPath == kErrorIntoOutput) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDERR_FILENO);
    } else if (errorPath == kErrorClosed) {
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else if (!errorPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                         O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the output's write end, reading would never reach the end, even after
    // the child exits.
    close(inputPipe[0]);
    close(outputPipe[1]);
    platform_->input = inputPipe[1];
    platform_->output = outputPipe[0];
    if (error == 0) {
        platform_->pid = pid;
    }
}

ChildProcess::~ChildProcess() {
    CloseFd(platform_->input);
    CloseFd(platform_->output);
    // The guard matters: kill with pid -1 would signal every process it may.
    if (platform_->pid > 0) {
        kill(platform_->pid, SIGKILL);
        waitpid(platform_->pid, nullptr, 0);
    }
}

bool ChildProcess::started() const {
    return platform_->pid > 0;
}

void ChildProcess::Write(const std::string& bytes) {
    std::size_t written = 0;
    // A write may take only part of the bytes, so the loop resumes after those written.
    while (platform_->input >= 0 && written < bytes.size()) {
        const ssize_t n = write(platform_->input, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

void ChildProcess::CloseInput() {
    CloseFd(platform_->input);
}

bool ChildProcess::ReadSome(int timeoutMs) {
    if (platform_->output < 0) {
        return false;
    }
    pollfd ready = {platform_->output, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMs);
    // A timeout or an interrupting signal adds nothing, but the output is still open.
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
        return true;
    }
    char buffer[4096];
    // A hang-up also wakes poll, and read then returns 0, the end of output.
    const ssize_t n = polled > 0 ? read(platform_->output, buffer, sizeof buffer) : -1;
    if (n < 0 && errno == EINTR) {
        return true;
    }
    if (n <= 0) {
        CloseFd(platform_->output);
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

int ChildProcess::WaitForExit() {
    if (platform_->pid <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(platform_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Forgotten once reaped, since the system may give the number to another process, which the
    // destructor would kill.
    platform_->pid = -1;
    if (WIFSIGNALED(status)) {
        // SIGKILL, signal 9, gives 137.
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
