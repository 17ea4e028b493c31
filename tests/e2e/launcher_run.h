// What the launcher's tests share: the launcher run as a process, and copies of it and its library
// in folders of their own.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

struct LauncherOutcome {
    int status;
    std::string output;
    std::string error;  ///< what the launcher wrote on standard error
};

// The built launcher, virtual-time.
std::string Launcher();

// Runs command with input and settings added to its environment, its standard error in the work
// file name.err.
LauncherOutcome RunLauncher(const std::string& name, const std::vector<std::string>& command,
                            const std::string& input = "",
                            const EnvironmentSettings& settings = {});

// A work file holding bytes.
std::string WorkFile(const std::string& name, const std::string& bytes);

// The bytes of the file at path, named in UTF-8.
std::string FileBytes(const std::string& path);

// The built library's bytes.
std::string LibraryBytes();

// A copy of the launcher in a folder of its own, beside a library file only where one is given.
std::string LauncherCopy(const std::string& folderName, const std::string& libraryBytes);
