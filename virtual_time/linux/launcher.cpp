// The launcher on Linux: finds the preload library from where the launcher lies, sets LD_PRELOAD
// to it and replaces itself with the program, which therefore runs exactly as with LD_PRELOAD set
// by hand. It refuses a program the preload cannot reach. Plain C calls only: the launcher's start
// is part of every run's cost.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf_file.h"
#include "launcher.h"

namespace {

using virtual_time::ElfHead;

// Finds the library beside the launcher (the build folder's bin/) or, in an installed tree, in the
// folder VIRTUAL_TIME_LIBRARY_FOLDER names relative to the launcher's; writes its path into path.
// Returns 0, or the failure's status after reporting it.
int find_library(char (&path)[PATH_MAX]) {
    char own[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
    if (length <= 0) {
        return launch_failure(kCannotStartStatus, "cannot find the launcher's own folder: %s",
                              std::strerror(errno));
    }
    own[length] = '\0';
    *std::strrchr(own, '/') = '\0';
    const char* const folders[] = {"", "/" VIRTUAL_TIME_LIBRARY_FOLDER};
    for (const char* folder : folders) {
        const int size =
            std::snprintf(path, sizeof path, "%s%s/%s", own, folder, VIRTUAL_TIME_LIBRARY_NAME);
        if (size < 0 || size >= static_cast<int>(sizeof path)) {
            continue;
        }
        const int file = open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0 && errno == ENOENT) {
            continue;
        }
        if (file < 0) {
            return launch_failure(kCannotStartStatus, "cannot load the virtual-time library %s: %s",
                                  path, std::strerror(errno));
        }
        const ElfHead head = virtual_time::read_elf_head(file);
        close(file);
        if (!virtual_time::for_this_machine(head)) {
            return launch_failure(kCannotStartStatus,
                                  "cannot load the virtual-time library %s: not a library for "
                                  "this machine",
                                  path);
        }
        // The dynamic loader splits LD_PRELOAD at spaces and colons.
        if (std::strpbrk(path, " :") != nullptr) {
            return launch_failure(kCannotStartStatus,
                                  "cannot preload %s: its path holds a space or a colon", path);
        }
        return 0;
    }
    return launch_failure(kCannotStartStatus,
                          "cannot load the virtual-time library: no %s in %s or %s/%s",
                          VIRTUAL_TIME_LIBRARY_NAME, own, own, VIRTUAL_TIME_LIBRARY_FOLDER);
}

// Whether path names a regular file this process may execute.
bool executable_file(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0;
}

// Finds the file execvp starts for name and writes its path into path: name itself when it holds a
// slash, else the first in the folders of PATH (the C library's "/bin:/usr/bin" when PATH is
// unset; an empty entry is the current folder). False when there is no file it may execute, which
// execvp then reports.
bool find_program(const char* name, char (&path)[PATH_MAX]) {
    if (std::strchr(name, '/') != nullptr) {
        return std::snprintf(path, sizeof path, "%s", name) < static_cast<int>(sizeof path) &&
               executable_file(path);
    }
    if (*name == '\0') {
        return false;
    }
    const char* const search = std::getenv("PATH");
    for (const char* folder = search != nullptr ? search : "/bin:/usr/bin";;) {
        const char* const end = strchrnul(folder, ':');
        const int length = static_cast<int>(end - folder);
        const int size = length == 0
                             ? std::snprintf(path, sizeof path, "%s", name)
                             : std::snprintf(path, sizeof path, "%.*s/%s", length, folder, name);
        if (size >= 0 && size < static_cast<int>(sizeof path) && executable_file(path)) {
            return true;
        }
        if (*end == '\0') {
            return false;
        }
        folder = end + 1;
    }
}

// Whether path is the dynamic loader the launcher runs with, which has no program interpreter of
// its own but, started as a program, loads the preload with the program it is given.
bool own_dynamic_loader(const char* path) {
    Dl_info loader{};
    struct stat loader_file {};
    struct stat program_file {};
    return dladdr(reinterpret_cast<void*>(getauxval(AT_BASE)), &loader) != 0 &&
           loader.dli_fname != nullptr && stat(loader.dli_fname, &loader_file) == 0 &&
           stat(path, &program_file) == 0 && loader_file.st_dev == program_file.st_dev &&
           loader_file.st_ino == program_file.st_ino;
}

// Refuses, as the preload cannot reach it, the program execvp starts for name when it is an ELF
// program of the other word size or one without a program interpreter (statically linked; the
// dynamic loader itself aside), or when it cannot be read to see which it is. Returns 0 for any
// other program (a script, say) or none found, else the refusal's status after reporting it.
int refuse_unreachable_program(const char* name) {
    char path[PATH_MAX];
    if (!find_program(name, path)) {
        return 0;
    }
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return errno != EACCES ? 0
                               : launch_failure(kCannotStartStatus,
                                                "cannot read %s to see that the virtual-time "
                                                "library can be loaded into it: %s",
                                                path, std::strerror(errno));
    }
    const ElfHead head = virtual_time::read_elf_head(file);
    int status = 0;
    if (virtual_time::is_elf(head) &&
        virtual_time::word_size_bits(head) != virtual_time::own_word_size_bits()) {
        status = launch_failure(kCannotStartStatus,
                                "cannot start %s on the virtual clock: it is a %d-bit program, "
                                "and the virtual-time library is %d-bit",
                                path, virtual_time::word_size_bits(head),
                                virtual_time::own_word_size_bits());
    } else if (virtual_time::for_this_machine(head) &&
               virtual_time::statically_linked(file, head) && !own_dynamic_loader(path)) {
        status = launch_failure(kCannotStartStatus,
                                "cannot start %s on the virtual clock: it is statically linked, "
                                "so the virtual-time library cannot be loaded into it",
                                path);
    }
    close(file);
    return status;
}

}  // namespace

int launch(char** command) {
    char library[PATH_MAX];
    if (const int status = find_library(library); status != 0) {
        return status;
    }
    if (const int status = refuse_unreachable_program(command[0]); status != 0) {
        return status;
    }
    const char* before = std::getenv("LD_PRELOAD");
    if (before == nullptr || *before == '\0') {
        setenv("LD_PRELOAD", library, 1);
    } else {
        const std::size_t size = std::strlen(library) + 1 + std::strlen(before) + 1;
        char* preload = static_cast<char*>(std::malloc(size));
        if (preload == nullptr) {
            return launch_failure(kCannotStartStatus, "no memory for LD_PRELOAD");
        }
        std::snprintf(preload, size, "%s:%s", library, before);
        setenv("LD_PRELOAD", preload, 1);
    }
    execvp(command[0], command);
    const int error = errno;
    return launch_failure(error == ENOENT ? kNotFoundStatus : kCannotStartStatus,
                          "cannot start %s: %s", command[0], std::strerror(error));
}
