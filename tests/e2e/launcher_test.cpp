// The virtual-time launcher as a user meets it: the program it starts runs on the virtual clock
// with the launcher's arguments, input and output, and its exit status is the launcher's; bad use
// gets one line on standard error and the exit status a shell gives: 2 for no program, 127 for a
// program not found, 126 for one that cannot be started.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "e2e_files.h"
#include "launcher_run.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// The library a copy of the launcher loads, as the launcher names it.
std::string LibraryBeside(const std::string& launcher) {
    return Utf8((PathOf(launcher).parent_path() / E2E_VIRTUAL_TIME_LIBRARY_NAME).make_preferred());
}
#endif

#ifdef _WIN64
// A 32-bit program of the system's, which a 64-bit launcher cannot load its library into.
std::string SystemProgramOf32Bits() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemWow64DirectoryW(folder, MAX_PATH);
    return Utf8(fs::path(std::wstring(folder, length)) / "hostname.exe");
}
#endif

// A line's end in a file the program wrote in text mode, read back as bytes.
#ifdef _WIN32
constexpr char kTextLineEnd[] = "\r\n";
#else
constexpr char kTextLineEnd[] = "\n";
#endif

// Guards: the program's standard error sent to the launcher's output, or its status cut short.
TEST(Launcher, ProgramGetsArgumentsInputAndTheVirtualClockAndItsStatusIsTheLaunchers) {
    std::vector<int> statuses = {0, 3, 255};
#ifdef _WIN32
    statuses.push_back(300);  // a Windows exit status has 32 bits
#endif
    for (const int status : statuses) {
        SCOPED_TRACE(status);
        const LauncherOutcome run =
            RunLauncher("launcher_" + std::to_string(status),
                        {Launcher(), ProgramPath("launched_program"), std::to_string(status),
                         "two words", "last"},
                        "line one\nline two\n", {{"LAUNCHED_PROGRAM_ERROR", "on standard error"}});
        EXPECT_EQ(run.status, status);
        EXPECT_EQ(run.output, "two words\nlast\nreads apart: 1000 ns\nline one\nline two\n");
        EXPECT_EQ(run.error, std::string("on standard error") + kTextLineEnd);
    }
}

struct BadUse {
    const char* name;
    std::vector<std::string> command;
    std::string named;  ///< what the one line of standard error must name
    int status;
};

TEST(Launcher, BadUseGetsOneLineAndItsExitStatus) {
    const BadUse kBadUses[] = {
        {"no_program", {Launcher()}, "usage: virtual-time PROGRAM", 2},
        {"program_not_found", {Launcher(), "no-such-program"}, "no-such-program", 127},
        // The name is written as it was given, in UTF-8.
        {"program_named_outside_ascii_not_found",
         {Launcher(), "no-such-\u03A9-\u65E5\u672C"},
         "no-such-\u03A9-\u65E5\u672C",
         127},
        {"program_not_a_program",
         {Launcher(), WorkFile("not_a_program.txt", "just text\n")},
         "not_a_program.txt",
         126},
        {"library_missing",
         {LauncherCopy("launcher_without_library", ""), ProgramPath("launched_program")},
         E2E_VIRTUAL_TIME_LIBRARY_NAME,
         126},
        {"library_not_loadable",
         {LauncherCopy("launcher_with_bad_library", "not a library"),
          ProgramPath("launched_program")},
         E2E_VIRTUAL_TIME_LIBRARY_NAME,
         126},
#ifdef _WIN64
        {"program_of_the_other_width",
         {Launcher(), SystemProgramOf32Bits()},
         "cannot load " + LibraryBeside(Launcher()) + " into " + SystemProgramOf32Bits() +
             ": it is a 32-bit program; this launcher starts 64-bit ones",
         126},
#endif
    };
    for (const BadUse& bad : kBadUses) {
        SCOPED_TRACE(bad.name);
        const LauncherOutcome run = RunLauncher(std::string("launcher_") + bad.name, bad.command);
        EXPECT_EQ(run.status, bad.status);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error.rfind("virtual-time: ", 0), 0u) << run.error;
        EXPECT_NE(run.error.find(bad.named), std::string::npos) << run.error;
        EXPECT_EQ(run.error.find('\n'), run.error.size() - 1) << run.error;
        EXPECT_EQ(run.error.find("%1"), std::string::npos) << run.error;  // the inserts filled
    }
}

#ifdef _WIN32
// The system's message for error, its insert filled with insert as FormatMessage words it, without
// its line end and full stop.
std::string SystemReason(DWORD error, const std::string& insert) {
    const std::wstring wide = PathOf(insert).wstring();
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(wide.c_str())};
    wchar_t text[1024] = L"";
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error,
                       0, text, 1024, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    std::wstring reason(text, length);
    while (!reason.empty() && std::wstring(L"\r\n .").find(reason.back()) != std::wstring::npos) {
        reason.pop_back();
    }
    return Utf8(fs::path(reason));
}

struct SystemFailure {
    const char* name;
    std::vector<std::string> command;
    std::string failed;  ///< what the line says failed, before the system's reason
    DWORD error;
    std::string insert;  ///< what fills the reason's insert
};

// The line names what failed and the system's reason whole, its insert filled, whatever the
// system's wording.
TEST(Launcher, FailuresGetTheSystemsReason) {
    const std::string notAProgram = WorkFile("reason_not_a_program.txt", "just text\n");
    const std::string withoutLibrary = LauncherCopy("launcher_reason_without_library", "");
    const std::string withBadLibrary =
        LauncherCopy("launcher_reason_with_bad_library", "not a library");
    const SystemFailure kFailures[] = {
        {"program_not_found",
         {Launcher(), "no-such-program"},
         "cannot start no-such-program",
         ERROR_FILE_NOT_FOUND,
         "no-such-program"},
        // Named by its first word, not the last.
        {"program_not_a_program",
         {Launcher(), notAProgram, "one"},
         "cannot start " + notAProgram,
         ERROR_BAD_EXE_FORMAT,
         notAProgram},
        {"library_missing",
         {withoutLibrary, ProgramPath("launched_program")},
         "cannot load the virtual-time library " + LibraryBeside(withoutLibrary),
         ERROR_MOD_NOT_FOUND,
         LibraryBeside(withoutLibrary)},
        {"library_not_loadable",
         {withBadLibrary, ProgramPath("launched_program")},
         "cannot load the virtual-time library " + LibraryBeside(withBadLibrary),
         ERROR_BAD_EXE_FORMAT,
         LibraryBeside(withBadLibrary)},
    };
    for (const SystemFailure& failure : kFailures) {
        SCOPED_TRACE(failure.name);
        const LauncherOutcome run =
            RunLauncher(std::string("launcher_reason_") + failure.name, failure.command);
        EXPECT_EQ(run.error, "virtual-time: " + failure.failed + ": " +
                                 SystemReason(failure.error, failure.insert) + kTextLineEnd);
    }
}
#endif

#ifdef _WIN32
// A program named by its name alone, without ".exe", is the one the system finds through PATH.
TEST(Launcher, ProgramNamedAloneIsFoundThroughPath) {
    const fs::path folder = PathOf(FreshWorkFolder("launcher_on_path"));
    fs::copy_file(PathOf(ProgramPath("launched_program")), folder / "launched_on_path.exe");
    const char* path = std::getenv("PATH");
    const LauncherOutcome run =
        RunLauncher("launcher_through_path", {Launcher(), "launched_on_path", "0", "one"}, "",
                    {{"PATH", Utf8(folder) + ";" + (path != nullptr ? path : "")}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "one\nreads apart: 1000 ns\n");
    EXPECT_EQ(run.error, "");
}
#endif

#ifdef _WIN32
// The program's status is its process's, which ends with its last thread, not with its main one.
TEST(Launcher, StatusIsTheProcesssWhenTheMainThreadEndsFirst) {
    const LauncherOutcome run = RunLauncher("launcher_main_thread_first",
                                            {Launcher(), ProgramPath("main_thread_ends_first")});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.output, "after the main thread\n");
    EXPECT_EQ(run.error, "");
}
#endif

// Arguments outside the ANSI code page, one with a fullwidth quote, which a narrow command line
// would make a real one: the program gets each as it was given.
TEST(Launcher, ArgumentsOutsideTheAnsiCodePagePassUnchanged) {
    const std::vector<std::string> arguments = {"x\uFF02 y z \u03A9 \u65E5\u672C", "\u03A9mega"};
    const LauncherOutcome run =
        RunLauncher("launcher_arguments",
                    {Launcher(), ProgramPath("launched_program"), "0", arguments[0], arguments[1]});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, arguments[0] + "\n" + arguments[1] + "\nreads apart: 1000 ns\n");
    EXPECT_EQ(run.error, "");
}

// A launcher, its library and the program in a folder whose name is not ASCII: outside the ANSI
// code page, or within it but past ASCII (with no space, which LD_PRELOAD cannot hold; on Windows
// with one too, as under "Program Files"). The program starts on the virtual clock.
TEST(Launcher, FolderNotNamedInAsciiWorks) {
    std::vector<std::string> folderNames = {"\u03A9mega_\u65E5\u672C", "Jos\u00E9"};
#ifdef _WIN32
    folderNames.push_back("\u03A9mega \u65E5\u672C");
#endif
    for (const std::string& folderName : folderNames) {
        SCOPED_TRACE(folderName);
        const std::string launcher = LauncherCopy(folderName, LibraryBytes());
        const fs::path program =
            PathOf(launcher).parent_path() / PathOf(ProgramPath("launched_program")).filename();
        fs::copy_file(PathOf(ProgramPath("launched_program")), program);
        const LauncherOutcome run =
            RunLauncher("launcher_folder", {launcher, Utf8(program), "0", "one"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "one\nreads apart: 1000 ns\n");
        EXPECT_EQ(run.error, "");
    }
}

}  // namespace
