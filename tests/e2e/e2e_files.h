// Where the end-to-end tests find the programs, the expected transcripts and their work files,
// all relative to the folder of the test executable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A path named in UTF-8, as every path here is, and a path's name in UTF-8: on Windows a narrow
// path is read in the ANSI code page, which holds few names.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);

// Takes the test executable's folder from its argv[0]; called once by main.
void SetTestFolder(const std::string& argv0);

// The program of that name (CompareDemo, ExtModeDemo), which lies beside the tests.
std::string ProgramPath(const std::string& name);

// The bytes of e2e_expected/name; a missing file fails the current test and gives "".
std::string ExpectedText(const std::string& name);

// The demo's compare table as the trace shows it: "[50 100 150 ... 50000]" with all 1000 entries.
std::string DemoTableText();

// The lines of e2e_expected/name, for a call sequence or a trace. The entry "[50 100 ... 50000]"
// stands for the demo's whole compare table, DemoTableText().
std::vector<std::string> ExpectedCalls(const std::string& name);

// A file for this test's own use in e2e_work/, removed if it exists; name and path in UTF-8.
std::string FreshWorkFile(const std::string& name);

// An empty folder for this test's own use in e2e_work/, emptied if it exists; name and path in
// UTF-8.
std::string FreshWorkFolder(const std::string& name);

// The lines of a trace file; none when the file does not exist.
std::vector<std::string> TraceLines(const std::string& path);

// The calls of a trace file without its time column; none when the file does not exist.
std::vector<std::string> TraceCalls(const std::string& path);
