// The launcher on Linux: finds the preload library from where the launcher lies, sets LD_PRELOAD
// to it and replaces itself with the program, which therefore runs exactly as with LD_PRELOAD set
// by hand. Plain C calls only: the launcher's start is part of every run's cost.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher.h"

namespace {

// An ELF file's identification and machine: the first 20 bytes of its header.
constexpr std::size_t kElfHeadSize = 20;

// Reads path's first kElfHeadSize bytes into head; false when it has fewer.
bool read_head(const char* path, unsigned char (&head)[kElfHeadSize]) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const ssize_t got = read(file, head, sizeof head);
    close(file);
    return got == static_cast<ssize_t>(sizeof head);
}

// Whether path is an ELF file for the launcher's own machine, word size and byte order, as the
// dynamic loader would preload it; what else could stop it loading the loader says at the start.
bool loadable(const char* path) {
    unsigned char own[kElfHeadSize];
    unsigned char library[kElfHeadSize];
    return read_head("/proc/self/exe", own) && read_head(path, library) &&
           std::memcmp(library, "\177ELF", 4) == 0 && std::memcmp(own, library, 7) == 0 &&
           std::memcmp(own + 18, library + 18, 2) == 0;
}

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
        if (size < 0 || size >= static_cast<int>(sizeof path) || access(path, F_OK) != 0) {
            continue;
        }
        if (!loadable(path)) {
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

}  // namespace

int launch(char** command) {
    char library[PATH_MAX];
    if (const int status = find_library(library); status != 0) {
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
