// Test folder, expected files and traces.
#include "e2e_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "compare_demo_values.h"

namespace {

// Empty until SetTestFolder runs, so that must come before any call that builds a program,
// expected-file or work path from it.
std::filesystem::path testFolder;

const char kTableShorthand[] = "[50 100 ... 50000]";

// Binary mode keeps carriage returns, so comparisons see the bytes as stored. found tells a
// missing file from an empty one, since both give "".
std::string ReadBytes(const std::filesystem::path& path, bool* found) {
    std::ifstream file(path, std::ios::binary);
    *found = static_cast<bool>(file);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string DemoTableText() {
    std::string table = "[";
    for (int32_t i = 0; i < kCompareTableEntries; ++i) {
        // The first entry is one step, not 0: with a step of 50, i = 0 gives 50 and i = 999 gives
        // 50000.
        table += (i > 0 ? " " : "") + std::to_string(kCompareTableStep_pulses * (i + 1));
    }
    return table + "]";
}

void SetTestFolder(const std::string& argv0) {
    // Made absolute here, so a later change of the working directory does not move the folder.
    testFolder = std::filesystem::absolute(std::filesystem::path(argv0)).parent_path();
}

std::string ProgramPath(const std::string& name) {
    return (testFolder / (name + E2E_EXECUTABLE_SUFFIX)).string();
}

std::string ExpectedText(const std::string& name) {
    bool found = false;
    const std::string text = ReadBytes(testFolder / "e2e_expected" / name, &found);
    EXPECT_TRUE(found) << "no expected file e2e_expected/" << name;
    return text;
}

std::vector<std::string> ExpectedCalls(const std::string& name) {
    std::vector<std::string> calls = Lines(ExpectedText(name));
    for (std::string& call : calls) {
        const std::size_t at = call.find(kTableShorthand);
        if (at != std::string::npos) {
            // The - 1 leaves out the array's terminating null, which is not in the line.
            call.replace(at, sizeof kTableShorthand - 1, DemoTableText());
        }
    }
    return calls;
}

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string FreshWorkFile(const std::string& name) {
    const std::filesystem::path folder = testFolder / "e2e_work";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / PathOf(name);
    // Without this, a run that wrote no trace would be judged by the trace of an earlier run.
    std::filesystem::remove(path);
    return Utf8(path);
}

std::string FreshWorkFolder(const std::string& name) {
    const std::filesystem::path folder = testFolder / "e2e_work" / PathOf(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return Utf8(folder);
}

std::vector<std::string> TraceLines(const std::string& path) {
    bool found = false;
    // found is ignored: a missing file reads as "" and so gives no lines.
    return Lines(ReadBytes(path, &found));
}

std::vector<std::string> TraceCalls(const std::string& path) {
    std::vector<std::string> calls = TraceLines(path);
    for (std::string& call : calls) {
        // Cuts through the first space only, so "120 F(7) = 0x0102" becomes "F(7) = 0x0102".
        // Without a space, npos + 1 wraps to 0 and the line stays whole.
        call.erase(0, call.find(' ') + 1);
    }
    return calls;
}
