// The jump at a function's entry: five bytes, `jmp rel32`, to a stub near the function, which jumps
// on to the replacement wherever it lies. Five bytes fit in any function worth replacing, where the
// fourteen of an absolute 64-bit jump might run past a short one's end into the next function.
//
// The stub is written first, where no thread can reach it yet, and made executable and read-only;
// then, with the process's other threads suspended, the entry is made writable, given the jump and
// given back its protection. Every protection change is checked.
#include "entry_patch.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "other_threads.h"

namespace {

constexpr std::size_t kJumpSize = 5;                   // E9 rel32
constexpr std::size_t kStubSize = 6 + sizeof(void*);   // FF 25 disp32, then the address
constexpr uintptr_t kAllocationGranularity = 0x10000;  // where VirtualAlloc may place a block
constexpr uintptr_t kNearEnough = uintptr_t{1} << 30;  // well within rel32's reach of 2 GiB

constexpr uint8_t kReturn = 0xC3;
constexpr uint8_t kReturnAndPop = 0xC2;
constexpr uint8_t kShortJump = 0xEB;
constexpr uint8_t kInt3 = 0xCC;  // what compilers fill the room between functions with

// A function's extent as 64-bit unwind data gives it, relative to its image's base.
struct FunctionExtent {
    DWORD begin;
    DWORD end;
    DWORD unwind;
};
using LookupFunctionEntry = const FunctionExtent*(WINAPI*)(uint64_t address, uint64_t* image_base,
                                                           void* history);

// Whether the function at entry reaches past the jump's five bytes. A 64-bit function with unwind
// data (any that is not a leaf) says where it ends; 32-bit code has none, nor has a leaf, and for
// them the bytes tell: a function that ends in its first instruction (a return, a short jump), or
// whose five bytes hold the padding after a function's end (two int3), is too short.
bool jump_fits(const uint8_t* entry) {
    static const auto lookup = reinterpret_cast<LookupFunctionEntry>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlLookupFunctionEntry")));
    uint64_t image_base = 0;
    const FunctionExtent* extent =
        sizeof(void*) == 8 && lookup != nullptr
            ? lookup(reinterpret_cast<uintptr_t>(entry), &image_base, nullptr)
            : nullptr;
    if (extent != nullptr) {
        return image_base + extent->end >= reinterpret_cast<uintptr_t>(entry) + kJumpSize;
    }
    if (entry[0] == kReturn || entry[0] == kReturnAndPop || entry[0] == kShortJump) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < kJumpSize; ++i) {
        if (entry[i] == kInt3 && entry[i + 1] == kInt3) {
            return false;
        }
    }
    return entry[0] != kInt3;
}

uint8_t* allocate_at(uintptr_t address) {
    return static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(address), kStubSize,
                                              MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

// A block for the stub in the first free region above at, below limit, or null.
uint8_t* block_above(uintptr_t at, uintptr_t limit) {
    uintptr_t address = (at | (kAllocationGranularity - 1)) + 1;
    MEMORY_BASIC_INFORMATION region{};
    while (address < limit &&
           VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) != 0) {
        if (region.State == MEM_FREE) {
            if (uint8_t* block = allocate_at(address)) {
                return block;
            }
        }
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        address = ((next - 1) | (kAllocationGranularity - 1)) + 1;
    }
    return nullptr;
}

// A block for the stub in the first free region below at, from limit on, or null.
uint8_t* block_below(uintptr_t at, uintptr_t limit) {
    uintptr_t address = (at & ~(kAllocationGranularity - 1)) - kAllocationGranularity;
    MEMORY_BASIC_INFORMATION region{};
    while (address >= limit && address < at &&
           VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) != 0) {
        if (region.State == MEM_FREE) {
            if (uint8_t* block = allocate_at(address)) {
                return block;
            }
            address -= kAllocationGranularity;
        } else {
            address = reinterpret_cast<uintptr_t>(region.AllocationBase) - kAllocationGranularity;
        }
    }
    return nullptr;
}

// A block for the stub within kNearEnough of at, or null: in a free region that VirtualQuery shows
// above it, or else below it. On x86 a rel32 jump reaches the whole address space, so any block
// does (Wine there keeps the space around its modules reserved for its own).
uint8_t* block_near(uintptr_t at) {
    if (sizeof(void*) == 4) {
        return allocate_at(0);
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const auto lowest = reinterpret_cast<uintptr_t>(system.lpMinimumApplicationAddress);
    const auto highest = reinterpret_cast<uintptr_t>(system.lpMaximumApplicationAddress);
    const uintptr_t above = highest - at > kNearEnough ? at + kNearEnough : highest;
    const uintptr_t below = at - lowest > kNearEnough ? at - kNearEnough : lowest;
    uint8_t* block = block_above(at, above);
    return block != nullptr ? block : block_below(at, below);
}

// `jmp [address]`: on x86-64 the operand is relative to the next instruction, where the address
// follows; on x86 it is the address's own location.
void write_stub(uint8_t* stub, const void* replacement) {
    stub[0] = 0xFF;
    stub[1] = 0x25;
    const uint32_t operand =
        sizeof(void*) == 8 ? 0 : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stub + 6));
    std::memcpy(stub + 2, &operand, sizeof operand);
    std::memcpy(stub + 6, &replacement, sizeof replacement);
}

// A stub that jumps to replacement, executable and read-only, or null.
uint8_t* stub_for(const uint8_t* entry, const void* replacement) {
    uint8_t* const stub = block_near(reinterpret_cast<uintptr_t>(entry));
    if (stub == nullptr) {
        return nullptr;
    }
    write_stub(stub, replacement);
    DWORD protection = 0;
    if (!VirtualProtect(stub, kStubSize, PAGE_EXECUTE_READ, &protection)) {
        VirtualFree(stub, 0, MEM_RELEASE);
        return nullptr;
    }
    FlushInstructionCache(GetCurrentProcess(), stub, kStubSize);
    return stub;
}

}  // namespace

bool replace_function(void* function, const void* replacement) {
    uint8_t* const entry = static_cast<uint8_t*>(function);
    if (!jump_fits(entry)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    uint8_t* const stub = stub_for(entry, replacement);
    if (stub == nullptr) {
        return false;
    }
    const OtherThreadsSuspended others(entry, kJumpSize);
    DWORD protection = 0;
    if (!others.held()) {
        SetLastError(ERROR_BUSY);
    }
    if (!others.held() || !VirtualProtect(entry, kJumpSize, PAGE_EXECUTE_READWRITE, &protection)) {
        VirtualFree(stub, 0, MEM_RELEASE);
        return false;
    }
    const auto distance = static_cast<int32_t>(reinterpret_cast<intptr_t>(stub) -
                                               reinterpret_cast<intptr_t>(entry + kJumpSize));
    entry[0] = 0xE9;
    std::memcpy(entry + 1, &distance, sizeof distance);
    const bool restored = VirtualProtect(entry, kJumpSize, protection, &protection) != FALSE;
    FlushInstructionCache(GetCurrentProcess(), entry, kJumpSize);
    return restored;
}
