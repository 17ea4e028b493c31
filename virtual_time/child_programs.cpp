// Programs this process starts continue from its clock. The exec functions and posix_spawn are
// replaced so that the environment they pass on holds the clock's entry (kInheritedClockVariable),
// from which the library, loaded into the new program, starts that program's clock; it then takes
// the entry out again, so the program sees the environment it was given.
#include <spawn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "c_library.h"
#include "virtual_clock.h"

namespace {

using virtual_time::c_library_function;
using virtual_time::kInheritedClockEntrySize;
using virtual_time::kInheritedClockVariable;

// The environment for a program this process starts: the one given, less any clock entry it holds,
// with the clock as it stands now. Built between fork and exec too, where the C library's memory
// allocation still works.
class EnvironmentWithClock {
public:
    explicit EnvironmentWithClock(char* const* given) {
        virtual_time::virtual_clock_inherited_entry(entry_);
        const std::size_t name_length = std::strlen(kInheritedClockVariable);
        for (char* const* variable = given; variable != nullptr && *variable != nullptr;
             ++variable) {
            const bool clock_entry =
                std::strncmp(*variable, kInheritedClockVariable, name_length) == 0 &&
                (*variable)[name_length] == '=';
            if (!clock_entry) {
                variables_.push_back(*variable);
            }
        }
        variables_.push_back(entry_);
        variables_.push_back(nullptr);
    }

    char* const* variables() const {
        return variables_.data();
    }

private:
    char entry_[kInheritedClockEntrySize];
    std::vector<char*> variables_;
};

// The arguments of an execl-style call: first, then the rest up to the null pointer, which ends
// the list too; arguments is left after it.
std::vector<char*> listed_arguments(const char* first, va_list& arguments) {
    std::vector<char*> listed{const_cast<char*>(first)};
    while (listed.back() != nullptr) {
        listed.push_back(va_arg(arguments, char*));
    }
    return listed;
}

int execve_with_clock(const char* path, char* const argv[], char* const envp[]) {
    static const auto function = c_library_function<decltype(execve)>("execve");
    const EnvironmentWithClock environment(envp);
    return function(path, argv, environment.variables());
}

int execvpe_with_clock(const char* file, char* const argv[], char* const envp[]) {
    static const auto function = c_library_function<decltype(execvpe)>("execvpe");
    const EnvironmentWithClock environment(envp);
    return function(file, argv, environment.variables());
}

// Takes the clock's entry out of the environment once the clock has started from it.
__attribute__((constructor)) void hide_inherited_clock() {
    virtual_time::virtual_clock_start();
    unsetenv(kInheritedClockVariable);
}

}  // namespace

extern "C" int execve(const char* path, char* const argv[], char* const envp[]) noexcept {
    return execve_with_clock(path, argv, envp);
}

extern "C" int execv(const char* path, char* const argv[]) noexcept {
    return execve_with_clock(path, argv, environ);
}

extern "C" int execvpe(const char* file, char* const argv[], char* const envp[]) noexcept {
    return execvpe_with_clock(file, argv, envp);
}

extern "C" int execvp(const char* file, char* const argv[]) noexcept {
    return execvpe_with_clock(file, argv, environ);
}

extern "C" int execl(const char* path, const char* first, ...) noexcept {
    va_list arguments;
    va_start(arguments, first);
    const std::vector<char*> listed = listed_arguments(first, arguments);
    va_end(arguments);
    return execve_with_clock(path, listed.data(), environ);
}

extern "C" int execlp(const char* file, const char* first, ...) noexcept {
    va_list arguments;
    va_start(arguments, first);
    const std::vector<char*> listed = listed_arguments(first, arguments);
    va_end(arguments);
    return execvpe_with_clock(file, listed.data(), environ);
}

extern "C" int execle(const char* path, const char* first, ...) noexcept {
    va_list arguments;
    va_start(arguments, first);
    const std::vector<char*> listed = listed_arguments(first, arguments);
    char* const* envp = va_arg(arguments, char* const*);
    va_end(arguments);
    return execve_with_clock(path, listed.data(), envp);
}

extern "C" int fexecve(int file, char* const argv[], char* const envp[]) noexcept {
    static const auto function = c_library_function<decltype(fexecve)>("fexecve");
    const EnvironmentWithClock environment(envp);
    return function(file, argv, environment.variables());
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const envp[]) {
    static const auto function = c_library_function<decltype(posix_spawn)>("posix_spawn");
    const EnvironmentWithClock environment(envp);
    return function(pid, path, actions, attributes, argv, environment.variables());
}

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[],
                            char* const envp[]) {
    static const auto function = c_library_function<decltype(posix_spawnp)>("posix_spawnp");
    const EnvironmentWithClock environment(envp);
    return function(pid, file, actions, attributes, argv, environment.variables());
}
