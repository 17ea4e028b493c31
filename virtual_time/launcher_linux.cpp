// The launcher on Linux: finds the preload library through its own run path, as the programs find
// the module, sets LD_PRELOAD to it and replaces itself with the program, which therefore runs
// exactly as with LD_PRELOAD set by hand.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher.h"

namespace {

// The preload library's full path, or "" after reporting why it cannot be preloaded.
std::string preload_path() {
    void* library = dlopen(VIRTUAL_TIME_LIBRARY_NAME, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        launch_failure(std::string("cannot load the virtual-time library: ") + dlerror(), 0);
        return "";
    }
    link_map* map = nullptr;
    dlinfo(library, RTLD_DI_LINKMAP, &map);
    const std::string path = map->l_name;
    // The dynamic loader splits LD_PRELOAD at spaces and colons.
    if (path.find_first_of(" :") != std::string::npos) {
        launch_failure("cannot preload " + path + ": its path holds a space or a colon", 0);
        return "";
    }
    return path;
}

}  // namespace

int launch(char** command) {
    const std::string library = preload_path();
    if (library.empty()) {
        return kCannotStartStatus;
    }
    const char* before = std::getenv("LD_PRELOAD");
    const std::string preload =
        before == nullptr || *before == '\0' ? library : library + ":" + before;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    execvp(command[0], command);
    const int error = errno;
    return launch_failure(std::string("cannot start ") + command[0] + ": " + std::strerror(error),
                          error == ENOENT ? kNotFoundStatus : kCannotStartStatus);
}
