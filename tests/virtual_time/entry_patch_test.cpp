// The patch at a function's entry, on functions of the test's own in executable memory: a function
// long enough is replaced for every call and left executable and read-only, as is the stub its
// jump leads to; one too short for the jump, or with another thread inside its first bytes, is
// refused and left as it was.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "entry_patch.h"
#include "other_threads.h"

namespace {

using Function = int (*)();

int seven() {
    return 7;
}

// Code in a page of its own, executable and read-only as a module's code is.
class Code {
public:
    explicit Code(const std::vector<uint8_t>& bytes)
        : page_(static_cast<uint8_t*>(
              VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))) {
        std::memset(page_, 0xCC, 4096);
        std::memcpy(page_, bytes.data(), bytes.size());
        DWORD protection = 0;
        VirtualProtect(page_, 4096, PAGE_EXECUTE_READ, &protection);
        FlushInstructionCache(GetCurrentProcess(), page_, 4096);
    }
    ~Code() { VirtualFree(page_, 0, MEM_RELEASE); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    uint8_t* entry() const { return page_; }
    Function function() const { return reinterpret_cast<Function>(page_); }

private:
    uint8_t* page_;
};

DWORD protection_of(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    EXPECT_NE(VirtualQuery(address, &region, sizeof region), 0u);
    return region.Protect;
}

// mov eax, 42; ret
const std::vector<uint8_t> kReturns42 = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};

TEST(EntryPatch, ReplacesTheFunctionAndLeavesItAndItsStubExecutableAndReadOnly) {
    const Code code(kReturns42);
    ASSERT_EQ(code.function()(), 42);
    ASSERT_TRUE(replace_function(code.entry(), reinterpret_cast<const void*>(seven)));
    EXPECT_EQ(code.function()(), 7);
    EXPECT_EQ(protection_of(code.entry()), static_cast<DWORD>(PAGE_EXECUTE_READ));
    ASSERT_EQ(code.entry()[0], 0xE9);
    int32_t distance = 0;
    std::memcpy(&distance, code.entry() + 1, sizeof distance);
    const uint8_t* stub = code.entry() + 5 + distance;
    EXPECT_EQ(protection_of(stub), static_cast<DWORD>(PAGE_EXECUTE_READ));
}

struct ShortFunction {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Each ends before five bytes, the rest int3 padding, as between a compiler's functions.
const ShortFunction kShortFunctions[] = {
    {"ret", {0xC3}},
    {"ret_4", {0xC2, 0x04, 0x00}},
    {"short_jump", {0xEB, 0xFE}},
    {"xor_eax_ret", {0x31, 0xC0, 0xC3}},
    {"mov_eax_eax_ret", {0x89, 0xC0, 0xC3}},
    {"padding", {}},
    // The same with the multi-byte no-ops some compilers pad with.
    {"ret_then_nops", {0xC3, 0x66, 0x90, 0x0F, 0x1F, 0x00}},
    {"short_jump_then_nops", {0xEB, 0x00, 0x0F, 0x1F, 0x40, 0x00}},
};

TEST(EntryPatch, RefusesAFunctionTooShortForTheJumpAndLeavesItAsItWas) {
    for (const ShortFunction& function : kShortFunctions) {
        SCOPED_TRACE(function.name);
        const Code code(function.bytes);
        std::vector<uint8_t> before(code.entry(), code.entry() + 8);
        EXPECT_FALSE(replace_function(code.entry(), reinterpret_cast<const void*>(seven)));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        EXPECT_EQ(std::vector<uint8_t>(code.entry(), code.entry() + 8), before);
    }
}

// Another thread stands inside the five bytes, here for ever, in a loop at the second: the jump is
// not written (the thread would resume in the middle of it), and the function is refused as busy.
TEST(EntryPatch, RefusesAFunctionAnotherThreadStandsInside) {
    // nop; jmp to itself; then what would follow if the loop ended
    const Code code({0x90, 0xEB, 0xFE, 0x90, 0x90, 0x90, 0xC3});
    const HANDLE thread = CreateThread(
        nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(code.entry()), nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (uintptr_t at = 0; at != reinterpret_cast<uintptr_t>(code.entry() + 1);) {
        SwitchToThread();
        SuspendThread(thread);
        at = next_instruction(thread);
        ResumeThread(thread);
    }
    const std::vector<uint8_t> before(code.entry(), code.entry() + 8);
    EXPECT_FALSE(replace_function(code.entry(), reinterpret_cast<const void*>(seven)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(std::vector<uint8_t>(code.entry(), code.entry() + 8), before);
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

}  // namespace
