// The launcher on Windows: creates the program's process suspended, adds the virtual-time library
// (virtual_time.dll, beside the launcher) to the front of the program's imports, so the loader
// loads and starts it before any module of the program runs, resumes the process and waits for it.
// The command line and the paths stay wide strings throughout, as the system gives them, so that
// names outside the ANSI code page pass unchanged; what the launcher writes is UTF-8.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher.h"

namespace {

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// The system's message for error, its inserts (the "%1" of "%1 is not a valid Win32 application")
// filled with program, without its line end.
std::string reason(DWORD error, const std::wstring& program) {
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(program.c_str())};
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0,
        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    std::wstring message(text == nullptr ? L"" : text, length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : utf8(message);
}

// The launcher's own path, however long.
std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The library's full path: beside the launcher.
std::wstring library_path() {
    const std::wstring own = own_path();
    return own.substr(0, own.find_last_of(L"\\/") + 1) + L"" VIRTUAL_TIME_LIBRARY_NAME;
}

bool is_ascii(const std::wstring& text) {
    for (const wchar_t c : text) {
        if (c > 0x7F) {
            return false;
        }
    }
    return true;
}

// The library's path as the program's import table can name it, or "": the loader reads a name
// there as bytes, which only ASCII means the same to every system; a folder named otherwise is
// named by its short (8.3) name, where the file system keeps one.
std::string imported_name(const std::wstring& library) {
    if (is_ascii(library)) {
        return utf8(library);
    }
    std::wstring short_path(library.size() + 1, L'\0');
    const DWORD length = GetShortPathNameW(library.c_str(), short_path.data(),
                                           static_cast<DWORD>(short_path.size()));
    short_path.resize(length < short_path.size() ? length : 0);
    return !short_path.empty() && is_ascii(short_path) ? utf8(short_path) : "";
}

// The launcher's own command line after its first word: the program's, as it was typed.
std::wstring program_command_line() {
    const wchar_t* line = GetCommandLineW();
    const bool quoted = *line == L'"';
    line += quoted ? 1 : 0;
    while (*line != L'\0' && (quoted ? *line != L'"' : (*line != L' ' && *line != L'\t'))) {
        ++line;
    }
    line += quoted && *line == L'"' ? 1 : 0;
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    return line;
}

// The program's name, the first argument of its command line.
std::wstring program_name(const std::wstring& command_line) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
    std::wstring name = arguments != nullptr && count > 0 ? arguments[0] : L"";
    LocalFree(arguments);
    return name;
}

class Remote {
public:
    explicit Remote(HANDLE process) : process_(process) {}

    template <typename T>
    bool read(uintptr_t address, T& value) const {
        return ReadProcessMemory(process_, reinterpret_cast<void*>(address), &value, sizeof value,
                                 nullptr);
    }
    bool write(uintptr_t address, const void* bytes, std::size_t size) const {
        return WriteProcessMemory(process_, reinterpret_cast<void*>(address), bytes, size, nullptr);
    }

    // A block of size bytes after the image at base, within reach of a 32-bit offset from it.
    uintptr_t allocate_after(uintptr_t base, uintptr_t image_size, std::size_t size) const {
        constexpr uintptr_t kGranularity = 0x10000;
        constexpr uintptr_t kReach = 0x7FFF0000;
        for (uintptr_t at = (base + image_size + kGranularity - 1) & ~(kGranularity - 1);
             at - base < kReach - size; at += kGranularity) {
            if (VirtualAllocEx(process_, reinterpret_cast<void*>(at), size,
                               MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) != nullptr) {
                return at;
            }
        }
        return 0;
    }

    // Writes size bytes over read-only memory, such as the image's headers.
    bool overwrite(uintptr_t address, const void* bytes, std::size_t size) const {
        DWORD protection = 0;
        if (!VirtualProtectEx(process_, reinterpret_cast<void*>(address), size, PAGE_READWRITE,
                              &protection)) {
            return false;
        }
        const bool written = write(address, bytes, size);
        VirtualProtectEx(process_, reinterpret_cast<void*>(address), size, protection, &protection);
        return written;
    }

private:
    HANDLE process_;
};

// The new import table: the library's entry, then the program's own entries and the closing empty
// one; after them the library's lookup and address tables, its one import by name and its path.
struct ImportBlock {
    std::vector<uint8_t> bytes;
    DWORD table_size;
};

ImportBlock import_block(uintptr_t block_rva, const std::vector<IMAGE_IMPORT_DESCRIPTOR>& own,
                         const std::string& library) {
    static const char kImportedName[] = "virtual_time_loaded";
    const std::size_t table_size = (own.size() + 2) * sizeof(IMAGE_IMPORT_DESCRIPTOR);
    const std::size_t lookup_at = table_size;
    const std::size_t address_at = lookup_at + 2 * sizeof(IMAGE_THUNK_DATA);
    const std::size_t name_at = address_at + 2 * sizeof(IMAGE_THUNK_DATA);  // hint, then the name
    const std::size_t path_at = name_at + sizeof(WORD) + sizeof kImportedName;
    std::vector<uint8_t> bytes(path_at + library.size() + 1);

    IMAGE_IMPORT_DESCRIPTOR first{};
    first.OriginalFirstThunk = static_cast<DWORD>(block_rva + lookup_at);
    first.Name = static_cast<DWORD>(block_rva + path_at);
    first.FirstThunk = static_cast<DWORD>(block_rva + address_at);
    std::memcpy(bytes.data(), &first, sizeof first);
    std::memcpy(bytes.data() + sizeof first, own.data(), own.size() * sizeof own[0]);
    IMAGE_THUNK_DATA thunk{};
    thunk.u1.AddressOfData = static_cast<decltype(thunk.u1.AddressOfData)>(block_rva + name_at);
    std::memcpy(bytes.data() + lookup_at, &thunk, sizeof thunk);
    std::memcpy(bytes.data() + address_at, &thunk, sizeof thunk);
    std::memcpy(bytes.data() + name_at + sizeof(WORD), kImportedName, sizeof kImportedName);
    std::memcpy(bytes.data() + path_at, library.c_str(), library.size() + 1);
    return {bytes, static_cast<DWORD>(table_size)};
}

// Puts library first among the imports of the suspended process's program. Returns "" or what
// went wrong.
std::string import_first(HANDLE process, const std::string& library) {
    const Remote remote(process);
    PROCESS_BASIC_INFORMATION basic{};
    if (!NT_SUCCESS(NtQueryInformationProcess(process, ProcessBasicInformation, &basic,
                                              sizeof basic, nullptr))) {
        return "its process cannot be inspected";
    }
    // The image's base is the second pointer of the PEB's Reserved3.
    uintptr_t base = 0;
    const auto peb = reinterpret_cast<uintptr_t>(basic.PebBaseAddress);
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS headers{};
    if (!remote.read(peb + offsetof(PEB, Reserved3) + sizeof(void*), base) ||
        !remote.read(base, dos) || !remote.read(base + dos.e_lfanew, headers)) {
        return "its image cannot be read";
    }
    IMAGE_DATA_DIRECTORY* directories = headers.OptionalHeader.DataDirectory;
    std::vector<IMAGE_IMPORT_DESCRIPTOR> own;
    const uintptr_t own_table = base + directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (IMAGE_IMPORT_DESCRIPTOR entry{};
         directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress != 0 &&
         remote.read(own_table + own.size() * sizeof entry, entry) && entry.Name != 0;) {
        own.push_back(entry);
    }

    const std::size_t size = import_block(0, own, library).bytes.size();
    const uintptr_t block = remote.allocate_after(base, headers.OptionalHeader.SizeOfImage, size);
    if (block == 0) {
        return "no room for its new import table";
    }
    const ImportBlock imports = import_block(block - base, own, library);
    if (!remote.write(block, imports.bytes.data(), imports.bytes.size())) {
        return "its new import table cannot be written";
    }
    // The bound imports, addresses resolved ahead, no longer match the table.
    directories[IMAGE_DIRECTORY_ENTRY_IMPORT] = {static_cast<DWORD>(block - base),
                                                 imports.table_size};
    directories[IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT] = {0, 0};
    const uintptr_t directories_at =
        base + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS, OptionalHeader.DataDirectory);
    if (!remote.overwrite(directories_at, directories,
                          sizeof headers.OptionalHeader.DataDirectory)) {
        return "its image's headers cannot be written";
    }
    return "";
}

// Whether the process is of the launcher's width: on 64-bit Windows exactly one of them runs under
// WoW64 when they differ.
bool same_width(HANDLE process) {
    BOOL own = FALSE;
    BOOL its = FALSE;
    return !IsWow64Process(GetCurrentProcess(), &own) || !IsWow64Process(process, &its) ||
           own == its;
}

}  // namespace

int launch(char** /*command*/) {
    const std::wstring library = library_path();
    const std::string library_text = utf8(library);
    // Loaded into the launcher first, whose clocks it then replaces too: a library that cannot be
    // loaded (missing, built for another processor, lacking a DLL it needs, failing to start)
    // fails here with the system's reason, where in the program it would end the process unsaid.
    if (LoadLibraryW(library.c_str()) == nullptr) {
        const DWORD error = GetLastError();
        return launch_failure(kCannotStartStatus, "cannot load the virtual-time library %s: %s",
                              library_text.c_str(), reason(error, library).c_str());
    }
    const std::string imported = imported_name(library);
    if (imported.empty()) {
        return launch_failure(kCannotStartStatus,
                              "cannot name the virtual-time library %s to a program: its path "
                              "is not ASCII and has no short name; move the launcher and it",
                              library_text.c_str());
    }

    std::wstring command_line = program_command_line();
    const std::wstring program = program_name(command_line);
    const std::string program_text = utf8(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started)) {
        const DWORD error = GetLastError();
        return launch_failure(
            error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kNotFoundStatus
                                                                           : kCannotStartStatus,
            "cannot start %s: %s", program_text.c_str(), reason(error, program).c_str());
    }
    const std::string why = same_width(started.hProcess) ? import_first(started.hProcess, imported)
                            : sizeof(void*) == 8
                                ? "it is a 32-bit program; this launcher starts 64-bit ones"
                                : "it is a 64-bit program; this launcher starts 32-bit ones";
    if (!why.empty()) {
        TerminateProcess(started.hProcess, kCannotStartStatus);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return launch_failure(kCannotStartStatus, "cannot load %s into %s: %s",
                              library_text.c_str(), program_text.c_str(), why.c_str());
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    return static_cast<int>(status);
}
