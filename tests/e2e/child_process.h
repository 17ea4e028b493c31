// A program run as a child process with piped standard input and output, for end-to-end tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// name=value pairs added to the child's environment.
using EnvironmentSettings = std::vector<std::pair<std::string, std::string>>;

// errorPath values that name no file: the child's standard error goes where its standard output
// goes, into output(); or it is closed.
extern const char kErrorIntoOutput[];
extern const char kErrorClosed[];

// The child runs with the parent's environment minus every QZTM6150_* variable, plus settings, each
// in place of the parent's variable of its name, if any (on Windows of its name in any case); its
// standard error is the parent's, or the file errorPath opened for appending when one is named (or
// as kErrorIntoOutput and kErrorClosed say), a path in UTF-8. Reading collects everything the child
// prints, in output(). On Windows output() holds the output as the program wrote it: the "\r\n"
// that text mode makes of each "\n" reads as "\n".
class ChildProcess {
public:
    // Starts the program command[0] with the arguments after it (none holding a double quote),
    // all in UTF-8; started() says whether that worked.
    ChildProcess(const std::vector<std::string>& command, const EnvironmentSettings& settings,
                 const std::string& errorPath = "");
    ~ChildProcess();  // ends a child still running and waits for it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const;
    // Writes bytes to the child's input; a child that has ended is not an error.
    void Write(const std::string& bytes);
    // Ends the child's input: its next read meets end of input.
    void CloseInput();

    // Reads until output() contains text; returns false when the output ends first, or when
    // nothing shows it within a deadline long enough only for a hung program to miss it.
    bool ReadUntil(const std::string& text);
    // Reads whatever arrives within milliseconds: lets a program that should be waiting settle.
    void ReadFor(int milliseconds);
    // Reads to the end of the output and returns the exit status: 128 + N for a child ended by
    // signal N (on Windows, a crash's or a missing DLL's NTSTATUS code, negative as an int), -1
    // for one whose output has not ended by the deadline (the destructor ends it).
    int Wait();

    const std::string& output() const { return output_; }
    // Whether the child's output has ended: it has exited (or closed its standard output), so it
    // can no longer be waiting for input.
    bool outputEnded() const { return outputEnded_; }

private:
    struct Platform;
    // Reads what arrives within timeoutMs into output_; returns false once the output has ended.
    bool ReadSome(int timeoutMs);
    int WaitForExit();

    std::unique_ptr<Platform> platform_;
    std::string output_;
    bool outputEnded_ = false;
};
