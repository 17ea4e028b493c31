// The jump at a function's entry: five bytes, `jmp rel32`, to a stub near the function, which jumps
// on to the replacement wherever it lies. Five bytes fit in any function worth replacing, where the
// fourteen of an absolute 64-bit jump might run past a short one's end into the next function.
#include "entry_patch.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kJumpSize = 5;                   // E9 rel32
constexpr std::size_t kStubSize = 6 + sizeof(void*);   // FF 25 disp32, then the address
constexpr uintptr_t kAllocationGranularity = 0x10000;  // where VirtualAlloc may place a block
constexpr uintptr_t kNearEnough = uintptr_t{1} << 30;  // well within rel32's reach of 2 GiB

// A block for the stub within kNearEnough of at, or null: tried at each allocation boundary below
// at and above it, nearest first.
uint8_t* block_near(uintptr_t at) {
    const uintptr_t base = at & ~(kAllocationGranularity - 1);
    const auto allocate = [](uintptr_t address) {
        return static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(address), kStubSize,
                                                  MEM_RESERVE | MEM_COMMIT,
                                                  PAGE_EXECUTE_READWRITE));
    };
    for (uintptr_t distance = kAllocationGranularity; distance < kNearEnough;
         distance += kAllocationGranularity) {
        uint8_t* block = nullptr;
        if (base > distance) {
            block = allocate(base - distance);
        }
        if (block == nullptr && base + distance > base) {
            block = allocate(base + distance);
        }
        if (block != nullptr) {
            return block;
        }
    }
    return nullptr;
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
    FlushInstructionCache(GetCurrentProcess(), stub, kStubSize);
}

}  // namespace

bool replace_function(void* function, const void* replacement) {
    uint8_t* const entry = static_cast<uint8_t*>(function);
    uint8_t* const stub = block_near(reinterpret_cast<uintptr_t>(entry));
    if (stub == nullptr) {
        return false;
    }
    write_stub(stub, replacement);
    DWORD protection = 0;
    if (!VirtualProtect(entry, kJumpSize, PAGE_EXECUTE_READWRITE, &protection)) {
        VirtualFree(stub, 0, MEM_RELEASE);
        return false;
    }
    const auto distance = static_cast<int32_t>(reinterpret_cast<intptr_t>(stub) -
                                               reinterpret_cast<intptr_t>(entry + kJumpSize));
    entry[0] = 0xE9;
    std::memcpy(entry + 1, &distance, sizeof distance);
    VirtualProtect(entry, kJumpSize, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), entry, kJumpSize);
    return true;
}
