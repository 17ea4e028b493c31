// The library, virtual_time.dll: loaded into a process by the launcher, before the program's own
// modules start, it replaces the Windows clocks and sleeps for the whole process, at their entry
// points, so every module's calls of them, the C runtime's and those of libraries loaded later
// included, come to it.
#include <windows.h>
#include <winternl.h>

#include <cwchar>
#include <string>

#include "clocks_and_sleeps.h"
#include "entry_patch.h"

namespace {

// Writes "virtual-time: message: the system's reason" as one line on standard error.
void report(const std::string& message) {
    char reason[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, reason, sizeof reason, nullptr);
    std::string line = "virtual-time: " + message + ": " + reason;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    line += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

// Replaces what module exports of its replacements; a function it does not export is skipped.
bool replace_in(HMODULE module, const ModuleReplacements& entry) {
    for (const Replacement& replacement : entry.replacements) {
        void* function = reinterpret_cast<void*>(GetProcAddress(module, replacement.name));
        if (function != nullptr && !replace_function(function, replacement.with)) {
            report(std::string("cannot replace ") + replacement.name);
            return false;
        }
    }
    return true;
}

// The loader's notice of a module loaded later, as ntdll.dll declares it.
struct LoadedModule {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
constexpr ULONG kModuleLoaded = 1;
using DllNotification = void(NTAPI*)(ULONG reason, const LoadedModule* module, void* context);
using RegisterDllNotification = NTSTATUS(NTAPI*)(ULONG flags, DllNotification notification,
                                                 void* context, void** cookie);

void NTAPI on_module_loaded(ULONG reason, const LoadedModule* module, void* /*context*/) {
    if (reason != kModuleLoaded) {
        return;
    }
    const std::wstring name(module->base_name->Buffer, module->base_name->Length / sizeof(wchar_t));
    for (const ModuleReplacements& entry : clock_replacements()) {
        if (_wcsicmp(name.c_str(), entry.module) == 0) {
            replace_in(static_cast<HMODULE>(module->base), entry);
        }
    }
}

// Takes the clocks' real values, then replaces the functions in every module loaded now and asks
// the loader to tell of modules loaded later.
bool start() {
    start_clocks();
    for (const ModuleReplacements& entry : clock_replacements()) {
        const HMODULE module = GetModuleHandleW(entry.module);
        if (module != nullptr && !replace_in(module, entry)) {
            return false;
        }
    }
    const auto register_notification =
        reinterpret_cast<RegisterDllNotification>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrRegisterDllNotification")));
    void* cookie = nullptr;
    if (register_notification == nullptr ||
        !NT_SUCCESS(register_notification(0, on_module_loaded, nullptr, &cookie))) {
        report("cannot follow the modules loaded later");
        return false;
    }
    return true;
}

}  // namespace

// What the launcher's import of this library names: loading it is the point.
extern "C" __declspec(dllexport) void virtual_time_loaded() {}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, void* /*reserved*/) {
    return reason != DLL_PROCESS_ATTACH || start();
}
