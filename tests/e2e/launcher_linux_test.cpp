// The launcher on Linux: a LD_PRELOAD already set is kept after the library, a script starts as
// any program, and a library the dynamic loader would not preload, a program the preload cannot
// reach (statically linked, or of the other word size) or a file the launcher cannot read is
// refused, in one line with exit status 126.
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_files.h"
#include "launcher_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCannotStartStatus = 126;

// The launched program as it prints when given the argument "one" and no input.
const char kLaunchedOutput[] = "one\nreads apart: 1000 ns\n";

std::string Refusal(const std::string& text) {
    return "virtual-time: " + text + "\n";
}

// The library comes first, so that its clocks are the ones the program's calls reach; a LD_PRELOAD
// set empty is as one unset.
TEST(LauncherOnLinux, PreloadAlreadySetIsKeptAfterTheLibrary) {
    // The marker says so once in the launcher and once in the program.
    const LauncherOutcome run =
        RunLauncher("launcher_other_preload", {Launcher(), ProgramPath("launched_program"), "0"},
                    "", {{"LD_PRELOAD", E2E_PRELOAD_MARKER}});
    const std::string library =
        Utf8(PathOf(Launcher()).parent_path() / E2E_VIRTUAL_TIME_LIBRARY_NAME);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, std::string("preload marker loaded with LD_PRELOAD=") +
                              E2E_PRELOAD_MARKER + "\npreload marker loaded with LD_PRELOAD=" +
                              library + ":" + E2E_PRELOAD_MARKER + "\nreads apart: 1000 ns\n");
    EXPECT_EQ(run.error, "");
    const LauncherOutcome empty =
        RunLauncher("launcher_empty_preload", {Launcher(), ProgramPath("launched_program"), "0"},
                    "", {{"LD_PRELOAD", ""}});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.output, "reads apart: 1000 ns\n");
    EXPECT_EQ(empty.error, "");
}

// How a test's library differs from the built one.
enum class LibraryChange { kNone, kOtherMachine, kCutShort };

// An installed tree: the launcher in bin/, the library in the folder the install gives it.
TEST(LauncherOnLinux, LauncherOfAnInstalledTreeFindsItsLibrary) {
    const fs::path programs = PathOf(FreshWorkFolder("installed_tree")) / "bin";
    const fs::path library_folder = programs / E2E_PROGRAMS_TO_LIBRARY;
    fs::create_directories(library_folder);
    fs::copy_file(PathOf(Launcher()), programs / PathOf(Launcher()).filename());
    fs::copy_file(PathOf(Launcher()).parent_path() / E2E_VIRTUAL_TIME_LIBRARY_NAME,
                  library_folder / E2E_VIRTUAL_TIME_LIBRARY_NAME);
    const LauncherOutcome run =
        RunLauncher("launcher_installed", {Utf8(programs / PathOf(Launcher()).filename()),
                                           ProgramPath("launched_program"), "0", "one"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kLaunchedOutput);
    EXPECT_EQ(run.error, "");
}

struct UnusableLibrary {
    const char* folder;
    LibraryChange change;
    const char* before;  ///< what the refusal says before the library's path
    const char* after;   ///< and after it
};

// A library the dynamic loader would not preload, where the program would run on the real clock
// after the loader's complaint: in a folder whose path LD_PRELOAD would split, one whose ELF header
// names another machine of the same word size, one cut short within its ELF header.
TEST(LauncherOnLinux, LibraryThePreloadCannotUseIsRefused) {
    const UnusableLibrary kLibraries[] = {
        {"with space", LibraryChange::kNone, "cannot preload ",
         ": its path holds a space or a colon"},
        {"with:colon", LibraryChange::kNone, "cannot preload ",
         ": its path holds a space or a colon"},
        {"other_machine", LibraryChange::kOtherMachine, "cannot load the virtual-time library ",
         ": not a library for this machine"},
        {"cut_short", LibraryChange::kCutShort, "cannot load the virtual-time library ",
         ": not a library for this machine"},
    };
    for (const UnusableLibrary& unusable : kLibraries) {
        SCOPED_TRACE(unusable.folder);
        std::string bytes = LibraryBytes();
        if (unusable.change == LibraryChange::kCutShort) {
            bytes.resize(32);
        }
        if (unusable.change == LibraryChange::kOtherMachine) {
            const bool aarch64 = static_cast<unsigned char>(bytes[18]) == EM_AARCH64;
            bytes[18] = static_cast<char>(aarch64 ? EM_X86_64 : EM_AARCH64);
            bytes[19] = 0;  // e_machine, little-endian
        }
        const std::string launcher = LauncherCopy(unusable.folder, bytes);
        const std::string library =
            Utf8(PathOf(launcher).parent_path() / E2E_VIRTUAL_TIME_LIBRARY_NAME);
        const LauncherOutcome run =
            RunLauncher("library_unusable", {launcher, ProgramPath("launched_program"), "0"});
        EXPECT_EQ(run.status, kCannotStartStatus);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error, Refusal(unusable.before + library + unusable.after));
    }
}

// A script whose interpreter is the launched program (which a sanitizer's build of the library can
// be loaded into, unlike the system's shell): the kernel starts it with the script's path first.
TEST(LauncherOnLinux, ScriptStartsOnTheVirtualClock) {
    const std::string script =
        WorkFile("launched_script", "#!" + ProgramPath("launched_program") + "\n");
    fs::permissions(script, fs::perms::owner_all);
    const LauncherOutcome run = RunLauncher("launcher_script", {Launcher(), script, "one"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kLaunchedOutput);
    EXPECT_EQ(run.error, "");
}

// A folder holding, under name, what execvp passes over as it searches PATH: a folder, and a file
// it may not execute.
std::string FolderWithNonPrograms(const std::string& name) {
    const fs::path folder = PathOf(FreshWorkFolder("not_programs_" + name));
    fs::create_directory(folder / "a_folder");
    fs::create_directory(folder / "a_folder" / name);
    fs::create_directory(folder / "not_executable");
    std::ofstream(folder / "not_executable" / name) << "text\n";
    return Utf8(folder / "a_folder") + ":" + Utf8(folder / "not_executable");
}

// A program named without its folder is the one execvp finds through PATH, past a folder and a
// file it may not execute of its name.
TEST(LauncherOnLinux, ProgramNamedAloneIsFoundThroughPath) {
    const std::string program = ProgramPath("launched_program");
    const std::string path =
        FolderWithNonPrograms("launched_program") + ":" + Utf8(PathOf(program).parent_path());
    const LauncherOutcome run =
        RunLauncher("launcher_through_path", {Launcher(), "launched_program", "0", "one"}, "",
                    {{"PATH", path}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kLaunchedOutput);
    EXPECT_EQ(run.error, "");
}

// Each static program the build could link is refused, named by its path, a path relative to the
// current folder, through a symbolic link or by its name alone, found through PATH as execvp finds
// it: past a folder and a file it may not execute of its name.
TEST(LauncherOnLinux, StaticallyLinkedProgramIsRefused) {
    std::vector<std::string> programs;
    for (const std::string program : {E2E_STATIC_PROGRAM, E2E_STATIC_PIE_PROGRAM}) {
        if (!program.empty()) {
            programs.push_back(program);
        }
    }
    if (programs.empty()) {
        GTEST_SKIP() << "the build could not link a static program: no static C library "
                        "(libc.a, in libc6-dev), or a sanitizer's runtime";
    }
    for (const std::string& program : programs) {
        const std::string name = Utf8(PathOf(program).filename());
        const std::string path =
            FolderWithNonPrograms(name) + ":" + Utf8(PathOf(program).parent_path());
        const std::string link = Utf8(PathOf(FreshWorkFolder("link_to_" + name)) / name);
        fs::create_symlink(PathOf(program), PathOf(link));
        const std::string relative = Utf8(fs::path(".") / fs::relative(PathOf(program)));
        for (const auto& [named, found] :
             {std::pair{program, program}, std::pair{relative, relative}, std::pair{link, link},
              std::pair{name, program}}) {
            SCOPED_TRACE(named);
            const LauncherOutcome run =
                RunLauncher("launcher_static", {Launcher(), named}, "", {{"PATH", path}});
            EXPECT_EQ(run.status, kCannotStartStatus);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.error, Refusal("cannot start " + found +
                                         " on the virtual clock: it is statically linked, so the "
                                         "virtual-time library cannot be loaded into it"));
        }
    }
}

// The program interpreter this test program names, the system's dynamic loader.
std::string DynamicLoader() {
    std::string loader;
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* found) {
            for (int index = 0; index < object->dlpi_phnum; ++index) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[index];
                if (segment.p_type == PT_INTERP) {
                    *static_cast<std::string*>(found) =
                        reinterpret_cast<const char*>(object->dlpi_addr + segment.p_vaddr);
                }
            }
            return 1;  // the first object is the program itself
        },
        &loader);
    return loader;
}

// The dynamic loader has no program interpreter, like a static program, but started as the program
// it loads the preload with the program it is given.
TEST(LauncherOnLinux, DynamicLoaderStartedAsTheProgramIsNotRefused) {
    const LauncherOutcome run =
        RunLauncher("launcher_dynamic_loader",
                    {Launcher(), DynamicLoader(), ProgramPath("launched_program"), "0", "one"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kLaunchedOutput);
    EXPECT_EQ(run.error, "");
}

// The ELF header alone of a program of the other word size than this one's (32-bit, on a 64-bit
// system), for x86.
std::string OtherWordSizeHeader() {
    const bool own64 = sizeof(void*) == 8;
    std::string header(own64 ? 52 : 64, '\0');
    header.replace(0, 7, own64 ? "\177ELF\1\1\1" : "\177ELF\2\1\1");
    header[16] = 2;                             // e_type: ET_EXEC
    header[18] = own64 ? 3 : 62;                // e_machine: EM_386 or EM_X86_64
    header[20] = 1;                             // e_version
    header[own64 ? 40 : 52] = own64 ? 52 : 64;  // e_ehsize
    return header;
}

TEST(LauncherOnLinux, ProgramOfTheOtherWordSizeIsRefused) {
    const std::string program = WorkFile("other_word_size_program", OtherWordSizeHeader());
    fs::permissions(program, fs::perms::owner_all);
    const LauncherOutcome run = RunLauncher("launcher_other_word_size", {Launcher(), program});
    const int own_bits = sizeof(void*) == 8 ? 64 : 32;
    EXPECT_EQ(run.status, kCannotStartStatus);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, Refusal("cannot start " + program + " on the virtual clock: it is a " +
                                 std::to_string(96 - own_bits) +
                                 "-bit program, and the virtual-time library is " +
                                 std::to_string(own_bits) + "-bit"));
}

// Runs command as a user the files' modes bind. Root reads any file whatever its mode, so as root
// the command runs without the two capabilities that let it (util-linux's setpriv drops them), or
// the test is skipped where that cannot be done.
class LauncherWithoutReadPermission : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            return;
        }
        prefix_ = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search",
                   "--inh-caps=-dac_override,-dac_read_search"};
        std::vector<std::string> trial = prefix_;
        trial.push_back("/bin/true");
        if (!fs::exists(prefix_[0]) || RunLauncher("setpriv_trial", trial).status != 0) {
            GTEST_SKIP() << "running as root, and setpriv cannot drop the capabilities to read "
                            "any file";
        }
    }

    LauncherOutcome RunAsUser(const std::string& name, std::vector<std::string> command) {
        command.insert(command.begin(), prefix_.begin(), prefix_.end());
        return RunLauncher(name, command);
    }

private:
    std::vector<std::string> prefix_;
};

// A file of mode 0111: anyone may execute it, nobody may read it.
void MakeExecuteOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
}

TEST_F(LauncherWithoutReadPermission, LauncherThatCannotBeReadWorks) {
    const std::string launcher = LauncherCopy("launcher_execute_only", LibraryBytes());
    MakeExecuteOnly(launcher);
    const LauncherOutcome run =
        RunAsUser("launcher_execute_only", {launcher, ProgramPath("launched_program"), "0", "one"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, kLaunchedOutput);
    EXPECT_EQ(run.error, "");
}

TEST_F(LauncherWithoutReadPermission, LibraryThatCannotBeReadIsRefused) {
    const std::string launcher = LauncherCopy("library_execute_only", LibraryBytes());
    const std::string library =
        Utf8(PathOf(launcher).parent_path() / E2E_VIRTUAL_TIME_LIBRARY_NAME);
    MakeExecuteOnly(library);
    const LauncherOutcome run =
        RunAsUser("library_execute_only", {launcher, ProgramPath("launched_program"), "0", "one"});
    EXPECT_EQ(run.status, kCannotStartStatus);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error,
              Refusal("cannot load the virtual-time library " + library + ": Permission denied"));
}

TEST_F(LauncherWithoutReadPermission, ProgramThatCannotBeReadIsRefused) {
    const fs::path program = PathOf(FreshWorkFolder("program_execute_only")) / "launched_program";
    fs::copy_file(PathOf(ProgramPath("launched_program")), program);
    MakeExecuteOnly(Utf8(program));
    const LauncherOutcome run = RunAsUser("program_execute_only", {Launcher(), Utf8(program), "0"});
    EXPECT_EQ(run.status, kCannotStartStatus);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, Refusal("cannot read " + Utf8(program) +
                                 " to see that the virtual-time library can be loaded into it: "
                                 "Permission denied"));
}

}  // namespace
