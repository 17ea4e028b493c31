// Programs this process starts continue from its clock. The exec functions and posix_spawn are
// replaced so that the environment they pass on holds the clock's entry (kInheritedClockVariable),
// from which the library, loaded into the new program, starts that program's clock; it then takes
// the entry out again, so the program sees the environment it was given.
#include <alloca.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "c_library.h"
#include "clock_table.h"
#include "inherited_clock.h"

namespace {

using virtual_time::CLibraryFunction;
using virtual_time::kInheritedClockEntrySize;
using virtual_time::kInheritedClockVariable;

// Calls start with the environment for a program this process starts: the one given, less any
// clock entry it holds, with the clock as it stands now; returns what start returns. It takes its
// memory from the stack alone, so it serves between vfork and exec too.
template <typename Start>
int with_clock(char* const* given, Start start) {
    char entry[kInheritedClockEntrySize];
    virtual_time::write_inherited_clock(virtual_time::clock_times_now(), entry);
    std::size_t count = 0;
    while (given != nullptr && given[count] != nullptr) {
        ++count;
    }
    auto** variables = static_cast<char**>(alloca((count + 2) * sizeof(char*)));
    const std::size_t name_length = std::strlen(kInheritedClockVariable);
    std::size_t kept = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const bool clock_entry =
            std::strncmp(given[index], kInheritedClockVariable, name_length) == 0 &&
            given[index][name_length] == '=';
        if (!clock_entry) {
            variables[kept++] = given[index];
        }
    }
    variables[kept++] = entry;
    variables[kept] = nullptr;
    return start(variables);
}

// Calls run with the arguments of an execl-style call, first and the rest up to the null pointer
// (first, if it is the null pointer), and returns what run returns; arguments is left after the
// null pointer. Like with_clock, it takes its memory from the stack alone.
template <typename Run>
int with_listed_arguments(const char* first, va_list& arguments, Run run) {
    va_list counted;
    va_copy(counted, arguments);
    std::size_t count = first == nullptr ? 0 : 1;
    while (count > 0 && va_arg(counted, char*) != nullptr) {
        ++count;
    }
    va_end(counted);
    auto** listed = static_cast<char**>(alloca((count + 1) * sizeof(char*)));
    listed[0] = const_cast<char*>(first);
    for (std::size_t index = 1; index <= count; ++index) {
        listed[index] = va_arg(arguments, char*);
    }
    return run(listed);
}

int execve_with_clock(const char* path, char* const argv[], char* const envp[]) {
    static constinit CLibraryFunction<int(const char*, char* const*, char* const*)> function{
        "execve"};
    return with_clock(envp,
                      [=](char* const* environment) { return function(path, argv, environment); });
}

int execvpe_with_clock(const char* file, char* const argv[], char* const envp[]) {
    static constinit CLibraryFunction<int(const char*, char* const*, char* const*)> function{
        "execvpe"};
    return with_clock(envp,
                      [=](char* const* environment) { return function(file, argv, environment); });
}

// Starts the clocks as the library loads, unless a call from another library's start-up did so,
// then takes the clock's entry out of the environment, as the clocks have started from it.
__attribute__((constructor)) void start_clocks_and_hide_the_entry() {
    virtual_time::start_clocks();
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
    const int result = with_listed_arguments(first, arguments, [=](char* const* listed) {
        return execve_with_clock(path, listed, environ);
    });
    va_end(arguments);
    return result;
}

extern "C" int execlp(const char* file, const char* first, ...) noexcept {
    va_list arguments;
    va_start(arguments, first);
    const int result = with_listed_arguments(first, arguments, [=](char* const* listed) {
        return execvpe_with_clock(file, listed, environ);
    });
    va_end(arguments);
    return result;
}

extern "C" int execle(const char* path, const char* first, ...) noexcept {
    va_list arguments;
    va_start(arguments, first);
    const int result = with_listed_arguments(first, arguments, [&](char* const* listed) {
        return execve_with_clock(path, listed, va_arg(arguments, char* const*));
    });
    va_end(arguments);
    return result;
}

extern "C" int fexecve(int file, char* const argv[], char* const envp[]) noexcept {
    static constinit CLibraryFunction<int(int, char* const*, char* const*)> function{"fexecve"};
    return with_clock(envp,
                      [=](char* const* environment) { return function(file, argv, environment); });
}

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const envp[]) {
    static constinit CLibraryFunction<int(pid_t*, const char*, const posix_spawn_file_actions_t*,
                                          const posix_spawnattr_t*, char* const*, char* const*)>
        function{"posix_spawn"};
    return with_clock(envp, [=](char* const* environment) {
        return function(pid, path, actions, attributes, argv, environment);
    });
}

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[],
                            char* const envp[]) {
    static constinit CLibraryFunction<int(pid_t*, const char*, const posix_spawn_file_actions_t*,
                                          const posix_spawnattr_t*, char* const*, char* const*)>
        function{"posix_spawnp"};
    return with_clock(envp, [=](char* const* environment) {
        return function(pid, file, actions, attributes, argv, environment);
    });
}
