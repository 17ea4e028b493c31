// ChildProcess on Windows: CreateProcess, two anonymous pipes, PeekNamedPipe.
#include "child_process.h"

#include <windows.h>

#include <cstring>
#include <string>

struct ChildProcess::Platform {
    HANDLE process = nullptr;  // null before a successful start and after the child is reaped
    HANDLE input = nullptr;    // write end of the child's standard input
    HANDLE output = nullptr;   // read end of the child's standard output
};

namespace {

const char kOwnPrefix[] = "QZTM6150_";
// How often a wait for output looks at the pipe; anonymous pipes cannot be waited on.
const DWORD kPeekIntervalMs = 1;

// The UTF-8 text as the wide functions take it.
std::wstring Wide(const std::string& utf8) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

void CloseIfOpen(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// Whether the environment's entry, "name=value", is of a variable that settings give anew, in any
// case, as Windows' names are.
bool SetAnew(const char* entry, const EnvironmentSettings& settings) {
    for (const auto& setting : settings) {
        if (_strnicmp(entry, setting.first.c_str(), setting.first.size()) == 0 &&
            entry[setting.first.size()] == '=') {
            return true;
        }
    }
    return false;
}

// The parent's environment minus every QZTM6150_* variable and those settings give anew, plus
// settings, as CreateProcess takes it: each name=value ended by a zero byte, and one more zero byte
// after the last.
std::string EnvironmentBlock(const EnvironmentSettings& settings) {
    std::string block;
    char* parent = GetEnvironmentStringsA();
    for (const char* entry = parent; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (std::strncmp(entry, kOwnPrefix, sizeof kOwnPrefix - 1) != 0 &&
            !SetAnew(entry, settings)) {
            block.append(entry).push_back('\0');
        }
    }
    FreeEnvironmentStringsA(parent);
    for (const auto& setting : settings) {
        block.append(setting.first + "=" + setting.second).push_back('\0');
    }
    block.push_back('\0');
    return block;
}

// A pipe whose end `inherited` (0 read, 1 write) alone can pass to a child.
bool CreateChildPipe(HANDLE ends[2], int inherited) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
    if (!CreatePipe(&ends[0], &ends[1], &attributes, 0)) {
        return false;
    }
    SetHandleInformation(ends[1 - inherited], HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Text-mode output turns every "\n" into "\r\n"; from `from` on, output reads as the program
// wrote it. A "\r" at the very end waits for the next read, which may bring its "\n".
void DropCarriageReturns(std::string& output, std::size_t from) {
    std::size_t kept = from;
    for (std::size_t i = from; i < output.size(); ++i) {
        if (!(output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n')) {
            output[kept++] = output[i];
        }
    }
    output.resize(kept);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const EnvironmentSettings& settings, const std::string& errorPath)
    : platform_(new Platform) {
    std::string environment = EnvironmentBlock(settings);

    HANDLE inputPipe[2];
    HANDLE outputPipe[2];
    if (!CreateChildPipe(inputPipe, 0)) {
        return;
    }
    if (!CreateChildPipe(outputPipe, 1)) {
        CloseHandle(inputPipe[0]);
        CloseHandle(inputPipe[1]);
        return;
    }
    HANDLE error = nullptr;
    if (errorPath == kErrorIntoOutput) {
        DuplicateHandle(GetCurrentProcess(), outputPipe[1], GetCurrentProcess(), &error, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    } else if (errorPath == kErrorClosed) {
        error = nullptr;
    } else if (errorPath.empty()) {
        DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                        &error, 0, TRUE, DUPLICATE_SAME_ACCESS);
    } else {
        // The right to append only: every write lands whole at the end, as with O_APPEND.
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        error = CreateFileW(Wide(errorPath).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (error == INVALID_HANDLE_VALUE) {
            error = nullptr;
        }
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputPipe[0];
    startup.hStdOutput = outputPipe[1];
    startup.hStdError = error;
    std::string commandLine;
    for (const std::string& argument : command) {
        commandLine += (commandLine.empty() ? "\"" : " \"") + argument + "\"";
    }
    PROCESS_INFORMATION started = {};
    std::wstring wideCommandLine = Wide(commandLine);
    const BOOL ok = CreateProcessW(Wide(command[0]).c_str(), wideCommandLine.data(), nullptr,
                                   nullptr, TRUE, 0, &environment[0], nullptr, &startup, &started);
    CloseHandle(inputPipe[0]);
    CloseHandle(outputPipe[1]);
    CloseIfOpen(error);
    platform_->input = inputPipe[1];
    platform_->output = outputPipe[0];
    if (ok) {
        CloseHandle(started.hThread);
        platform_->process = started.hProcess;
    }
}

ChildProcess::~ChildProcess() {
    CloseIfOpen(platform_->input);
    CloseIfOpen(platform_->output);
    if (platform_->process != nullptr) {
        TerminateProcess(platform_->process, 1);
        WaitForSingleObject(platform_->process, INFINITE);
        CloseIfOpen(platform_->process);
    }
}

bool ChildProcess::started() const {
    return platform_->process != nullptr;
}

void ChildProcess::Write(const std::string& bytes) {
    std::size_t written = 0;
    while (platform_->input != nullptr && written < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(platform_->input, bytes.data() + written,
                       static_cast<DWORD>(bytes.size() - written), &n, nullptr) ||
            n == 0) {
            return;
        }
        written += n;
    }
}

void ChildProcess::CloseInput() {
    CloseIfOpen(platform_->input);
}

bool ChildProcess::ReadSome(int timeoutMs) {
    if (platform_->output == nullptr) {
        return false;
    }
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    DWORD available = 0;
    for (;;) {
        if (!PeekNamedPipe(platform_->output, nullptr, 0, nullptr, &available, nullptr)) {
            CloseIfOpen(platform_->output);  // the child's end is closed: output has ended
            return false;
        }
        if (available > 0 || GetTickCount64() >= end) {
            break;
        }
        Sleep(kPeekIntervalMs);
    }
    if (available == 0) {
        return true;
    }
    char buffer[4096];
    DWORD n = 0;
    if (!ReadFile(platform_->output, buffer, sizeof buffer, &n, nullptr) || n == 0) {
        CloseIfOpen(platform_->output);
        return false;
    }
    const std::size_t from = output_.empty() ? 0 : output_.size() - 1;
    output_.append(buffer, n);
    DropCarriageReturns(output_, from);
    return true;
}

int ChildProcess::WaitForExit() {
    if (platform_->process == nullptr) {
        return -1;
    }
    WaitForSingleObject(platform_->process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(platform_->process, &status);
    CloseIfOpen(platform_->process);
    // An unhandled exception or a missing DLL ends the child with an NTSTATUS code (0xC...),
    // which as an int is negative: never a status a program exits with.
    return static_cast<int>(status);
}
