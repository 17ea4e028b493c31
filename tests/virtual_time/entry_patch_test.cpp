// The patch at a function's entry, on functions of the test's own in executable memory: a function
// long enough is replaced for every call and left executable and read-only, as is the stub its
// jump leads to; one too short for the jump, or with another thread inside its first bytes, is
// refused and left as it was.
#include <windows.h>

#include <cstddef>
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

// Code in two pages of its own, executable and read-only as a module's code is, at offset in them.
class Code {
public:
    static constexpr std::size_t kPage = 4096;

    explicit Code(const std::vector<uint8_t>& bytes, std::size_t offset = 0)
        : pages_(static_cast<uint8_t*>(
              VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
          entry_(pages_ + offset) {
        std::memset(pages_, 0xCC, 2 * kPage);
        std::memcpy(entry_, bytes.data(), bytes.size());
        DWORD protection = 0;
        VirtualProtect(pages_, 2 * kPage, PAGE_EXECUTE_READ, &protection);
        FlushInstructionCache(GetCurrentProcess(), pages_, 2 * kPage);
    }
    ~Code() { VirtualFree(pages_, 0, MEM_RELEASE); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    uint8_t* entry() const { return entry_; }
    Function function() const { return reinterpret_cast<Function>(entry_); }

private:
    uint8_t* pages_;
    uint8_t* entry_;
};

DWORD protection_of(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    EXPECT_NE(VirtualQuery(address, &region, sizeof region), 0u);
    return region.Protect;
}

// mov eax, 42; ret
const std::vector<uint8_t> kReturns42 = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};

// Functions that return 42 and are long enough for the jump: the padding's two int3 are looked
// for within the jump's five bytes only, not in an instruction that runs past them.
const std::vector<uint8_t> kLongEnough[] = {
    kReturns42,
    // add eax, 0xCCCC0000; mov eax, 42; ret
    {0x81, 0xC0, 0x00, 0x00, 0xCC, 0xCC, 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3},
};

// Each at a page's start, and two bytes before its end, so that the jump's five bytes lie in two.
TEST(EntryPatch, ReplacesTheFunctionAndLeavesItAndItsStubExecutableAndReadOnly) {
    for (const std::vector<uint8_t>& bytes : kLongEnough) {
        for (const std::size_t offset : {std::size_t{0}, Code::kPage - 2}) {
            SCOPED_TRACE(testing::Message() << bytes.size() << " bytes at " << offset);
            const Code code(bytes, offset);
            ASSERT_EQ(code.function()(), 42);
            ASSERT_TRUE(replace_function(code.entry(), reinterpret_cast<const void*>(seven)));
            EXPECT_EQ(code.function()(), 7);
            EXPECT_EQ(protection_of(code.entry()), static_cast<DWORD>(PAGE_EXECUTE_READ));
            EXPECT_EQ(protection_of(code.entry() + 4), static_cast<DWORD>(PAGE_EXECUTE_READ));
            ASSERT_EQ(code.entry()[0], 0xE9);
            int32_t distance = 0;
            std::memcpy(&distance, code.entry() + 1, sizeof distance);
            const uint8_t* stub = code.entry() + 5 + distance;
            EXPECT_EQ(protection_of(stub), static_cast<DWORD>(PAGE_EXECUTE_READ));
        }
    }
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
    // A function that ends at once with the next right after it, with no padding between.
    {"ret_4_then_next_function", {0xC2, 0x04, 0x00, 0x55, 0x8B, 0xEC}},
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

// Starts a thread at code's entry and returns once the thread's next instruction is at offset.
HANDLE thread_standing_at(const Code& code, std::size_t offset) {
    const HANDLE thread = CreateThread(
        nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(code.entry()), nullptr, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    for (uintptr_t at = 0; at != reinterpret_cast<uintptr_t>(code.entry() + offset);) {
        SwitchToThread();
        SuspendThread(thread);
        at = next_instruction(thread);
        ResumeThread(thread);
    }
    return thread;
}

DWORD WINAPI sleep_for_ever(void* /*unused*/) {
    Sleep(INFINITE);
    return 0;
}

void end_thread(HANDLE thread) {
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// Another thread stands inside the five bytes, here for ever, in a loop at the second: the jump is
// not written (the thread would resume in the middle of it), the function is refused as busy, and
// every thread is left as it was: that one running (suspended by no one), and one the program holds
// suspended still suspended, once.
TEST(EntryPatch, RefusesAFunctionAnotherThreadStandsInside) {
    // nop; jmp to itself; then what would follow if the loop ended
    const Code code({0x90, 0xEB, 0xFE, 0x90, 0x90, 0x90, 0xC3});
    // Held first, so that each try suspends it before it meets the thread inside.
    const HANDLE held = CreateThread(nullptr, 0, sleep_for_ever, nullptr, 0, nullptr);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(SuspendThread(held), 0u);
    const HANDLE thread = thread_standing_at(code, 1);
    const std::vector<uint8_t> before(code.entry(), code.entry() + 8);
    EXPECT_FALSE(replace_function(code.entry(), reinterpret_cast<const void*>(seven)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_EQ(std::vector<uint8_t>(code.entry(), code.entry() + 8), before);
    EXPECT_EQ(SuspendThread(thread), 0u);
    ResumeThread(thread);
    EXPECT_EQ(ResumeThread(held), 1u);
    end_thread(held);
    end_thread(thread);
}

// A thread about to run the function's first instruction, here a jump to itself, takes the jump to
// the replacement when it resumes, and ends with its value.
TEST(EntryPatch, AThreadAtTheEntryRunsOnIntoTheReplacement) {
    const Code code({0xE9, 0xFB, 0xFF, 0xFF, 0xFF});  // jmp rel32 to itself
    const HANDLE thread = thread_standing_at(code, 0);
    const bool replaced = replace_function(code.entry(), reinterpret_cast<const void*>(seven));
    EXPECT_TRUE(replaced);
    if (replaced) {
        EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
        DWORD status = 0;
        GetExitCodeThread(thread, &status);
        EXPECT_EQ(status, 7u);
    }
    end_thread(thread);
}

// A thread past the five bytes, here in a loop right after them, resumes where it was.
TEST(EntryPatch, AThreadPastTheJumpDoesNotStopIt) {
    const Code code({0x90, 0x90, 0x90, 0x90, 0x90, 0xEB, 0xFE});  // five nops; jmp to itself
    const HANDLE thread = thread_standing_at(code, 5);
    const bool replaced = replace_function(code.entry(), reinterpret_cast<const void*>(seven));
    EXPECT_TRUE(replaced);
    if (replaced) {
        EXPECT_EQ(code.function()(), 7);
    }
    SuspendThread(thread);
    EXPECT_EQ(next_instruction(thread), reinterpret_cast<uintptr_t>(code.entry() + 5));
    end_thread(thread);
}

#ifdef _WIN64
// On x86-64 a function's unwind data says where it ends, whatever bytes follow: one that ends
// within five bytes is refused, one of exactly five taken. Each is followed by another function
// right away, with no padding between.
struct FunctionWithUnwindData {
    const char* name;
    std::vector<uint8_t> bytes;
    DWORD end;  ///< the function's end, as its unwind data gives it
    bool replaced;
};

const FunctionWithUnwindData kFunctionsWithUnwindData[] = {
    // xor eax, eax; nop; ret; then the next function
    {"four_bytes", {0x31, 0xC0, 0x90, 0xC3, 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3}, 4, false},
    // mov eax, 42 (to fall into the next); then the next function
    {"five_bytes", {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3}, 5, true},
};

TEST(EntryPatch, TakesAFunctionsEndFromItsUnwindData) {
    for (const FunctionWithUnwindData& function : kFunctionsWithUnwindData) {
        SCOPED_TRACE(function.name);
        // After the code, the unwind information of a function that saves nothing: version 1, no
        // codes.
        constexpr DWORD kUnwindInfoAt = 64;
        std::vector<uint8_t> bytes = function.bytes;
        bytes.resize(kUnwindInfoAt, 0xCC);
        bytes.insert(bytes.end(), {0x01, 0x00, 0x00, 0x00});
        const Code code(bytes);
        const auto base = reinterpret_cast<DWORD64>(code.entry());
        RUNTIME_FUNCTION extent = {0, function.end, kUnwindInfoAt};
        ASSERT_TRUE(RtlAddFunctionTable(&extent, 1, base));
        const std::vector<uint8_t> before(code.entry(), code.entry() + 8);
        EXPECT_EQ(replace_function(code.entry(), reinterpret_cast<const void*>(seven)),
                  function.replaced);
        if (function.replaced) {
            EXPECT_EQ(code.function()(), 7);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
            EXPECT_EQ(std::vector<uint8_t>(code.entry(), code.entry() + 8), before);
        }
        RtlDeleteFunctionTable(&extent);
    }
}
#endif

}  // namespace
