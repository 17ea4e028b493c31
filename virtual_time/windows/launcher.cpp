// The launcher on Windows: creates the program's process suspended, adds the virtual-time library
// (virtual_time.dll, beside the launcher) to the front of the program's imports, so the loader
// loads and starts it before any module of the program runs, resumes the process and waits for it.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher.h"

namespace {

// The system's message for error, without its line end.
std::string reason(DWORD error) {
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// The library's full path: beside the launcher.
std::string library_path() {
    char own[MAX_PATH] = "";
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    std::string path(own, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + VIRTUAL_TIME_LIBRARY_NAME;
}

// The launcher's own command line after its first word: the program's, as it was typed.
char* program_command_line() {
    char* line = GetCommandLineA();
    const bool quoted = *line == '"';
    line += quoted ? 1 : 0;
    while (*line != '\0' && (quoted ? *line != '"' : (*line != ' ' && *line != '\t'))) {
        ++line;
    }
    line += quoted && *line == '"' ? 1 : 0;
    while (*line == ' ' || *line == '\t') {
        ++line;
    }
    return line;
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
    if (headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
        return sizeof(void*) == 8 ? "it is a 32-bit program; this launcher starts 64-bit ones"
                                  : "it is a 64-bit program; this launcher starts 32-bit ones";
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

}  // namespace

int launch(char** command) {
    const std::string library = library_path();
    // Loaded into the launcher first, whose clocks it then replaces too: a library that cannot be
    // loaded (missing, built for another processor, lacking a DLL it needs, failing to start)
    // fails here with the system's reason, where in the program it would end the process unsaid.
    if (LoadLibraryA(library.c_str()) == nullptr) {
        return launch_failure(kCannotStartStatus, "cannot load the virtual-time library %s: %s",
                              library.c_str(), reason(GetLastError()).c_str());
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, program_command_line(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started)) {
        const DWORD error = GetLastError();
        return launch_failure(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                                  ? kNotFoundStatus
                                  : kCannotStartStatus,
                              "cannot start %s: %s", command[0], reason(error).c_str());
    }
    const std::string why = import_first(started.hProcess, library);
    if (!why.empty()) {
        TerminateProcess(started.hProcess, kCannotStartStatus);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return launch_failure(kCannotStartStatus, "cannot load %s into %s: %s", library.c_str(),
                              command[0], why.c_str());
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    return static_cast<int>(status);
}
