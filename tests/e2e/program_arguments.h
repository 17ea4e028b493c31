// A program's arguments in UTF-8, as it was given them: on Windows argv holds them in the ANSI code
// page, which holds few names.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> ProgramArguments(int argc, char** argv);
