// The launcher run as a process by its tests.
#include "launcher_run.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "e2e_files.h"

namespace fs = std::filesystem;

std::string Launcher() {
    return ProgramPath("virtual-time");
}

LauncherOutcome RunLauncher(const std::string& name, const std::vector<std::string>& command,
                            const std::string& input, const EnvironmentSettings& settings) {
    const std::string errorPath = FreshWorkFile(name + ".err");
    ChildProcess child(command, settings, errorPath);
    EXPECT_TRUE(child.started());
    child.Write(input);
    child.CloseInput();
    const int status = child.Wait();
    return {status, child.output(), FileBytes(errorPath)};
}

std::string WorkFile(const std::string& name, const std::string& bytes) {
    const std::string path = FreshWorkFile(name);
    std::ofstream(PathOf(path), std::ios::binary) << bytes;
    return path;
}

std::string FileBytes(const std::string& path) {
    std::ifstream file(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string LibraryBytes() {
    return FileBytes(Utf8(PathOf(Launcher()).parent_path() / E2E_VIRTUAL_TIME_LIBRARY_NAME));
}

std::string LauncherCopy(const std::string& folderName, const std::string& libraryBytes) {
    const fs::path folder = PathOf(FreshWorkFolder(folderName));
    const fs::path copy = folder / PathOf(Launcher()).filename();
    fs::copy_file(PathOf(Launcher()), copy);
    if (!libraryBytes.empty()) {
        std::ofstream(folder / E2E_VIRTUAL_TIME_LIBRARY_NAME, std::ios::binary) << libraryBytes;
    }
    return Utf8(copy);
}
