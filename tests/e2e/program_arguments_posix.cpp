// On POSIX systems the arguments are the bytes given, argv itself.
#include "program_arguments.h"

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
