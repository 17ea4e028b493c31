// The condition variables initialised on the monotonic clock, by address, in a table of fixed size
// that threads search and change without a lock. Every other condition variable, one set to
// PTHREAD_COND_INITIALIZER among them, waits on the real-time clock, so only these need a place.
// pthread_cond_init and pthread_cond_destroy are replaced to keep the table; what they do and
// return is the C library's own, but for an initialisation on the monotonic clock while the table
// is full, which fails with EAGAIN, as the system's may when it lacks resources.
#include "condition_clocks.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "c_library.h"

namespace {

using virtual_time::CLibraryFunction;

// Room for this many condition variables on the monotonic clock at once.
constexpr std::size_t kSlotCount = 1024;

// A slot holds a condition variable's address, or one of these.
constexpr uintptr_t kEmpty = 0;    ///< never used: a search for an address ends here
constexpr uintptr_t kRemoved = 1;  ///< held one since destroyed: free, but searches go on past it

constinit std::atomic<uintptr_t> monotonic_conditions[kSlotCount]{};

// The slot a search for address starts at; the next ones follow in turn, round the table.
std::size_t first_slot(uintptr_t address) {
    constexpr uint64_t kFibonacciMultiplier = 0x9E3779B97F4A7C15;
    constexpr int kSlotBits = 10;
    static_assert(std::size_t{1} << kSlotBits == kSlotCount);
    return static_cast<std::size_t>((address * kFibonacciMultiplier) >> (64 - kSlotBits));
}

std::atomic<uintptr_t>& slot(uintptr_t address, std::size_t step) {
    return monotonic_conditions[(first_slot(address) + step) % kSlotCount];
}

uintptr_t address_of(const pthread_cond_t* condition) {
    return reinterpret_cast<uintptr_t>(condition);
}

bool on_monotonic_clock(const pthread_cond_t* condition) {
    const uintptr_t address = address_of(condition);
    for (std::size_t step = 0; step < kSlotCount; ++step) {
        const uintptr_t held = slot(address, step).load(std::memory_order_acquire);
        if (held == address) {
            return true;
        }
        if (held == kEmpty) {
            return false;
        }
    }
    return false;
}

void forget(const pthread_cond_t* condition) {
    const uintptr_t address = address_of(condition);
    for (std::size_t step = 0; step < kSlotCount; ++step) {
        uintptr_t held = address;
        if (slot(address, step)
                .compare_exchange_strong(held, kRemoved, std::memory_order_acq_rel) ||
            held == kEmpty) {
            return;
        }
    }
}

// Returns false when the table is full.
bool remember(const pthread_cond_t* condition) {
    const uintptr_t address = address_of(condition);
    for (std::size_t step = 0; step < kSlotCount; ++step) {
        std::atomic<uintptr_t>& place = slot(address, step);
        uintptr_t held = place.load(std::memory_order_relaxed);
        while (held == kEmpty || held == kRemoved) {
            if (place.compare_exchange_weak(held, address, std::memory_order_acq_rel)) {
                return true;
            }
        }
    }
    return false;
}

clockid_t clock_of(const pthread_condattr_t* attributes) {
    clockid_t clock = CLOCK_REALTIME;
    if (attributes != nullptr) {
        pthread_condattr_getclock(attributes, &clock);
    }
    return clock;
}

}  // namespace

namespace virtual_time {

clockid_t condition_clock(const pthread_cond_t* condition) {
    return on_monotonic_clock(condition) ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

}  // namespace virtual_time

// An initialisation without a destruction before it, of memory that held a condition variable on
// the monotonic clock, takes the clock it is given all the same.
extern "C" int pthread_cond_init(pthread_cond_t* condition,
                                 const pthread_condattr_t* attributes) noexcept {
    static constinit CLibraryFunction<int(pthread_cond_t*, const pthread_condattr_t*)> function{
        "pthread_cond_init"};
    forget(condition);
    if (clock_of(attributes) == CLOCK_MONOTONIC && !remember(condition)) {
        return EAGAIN;
    }
    const int result = function(condition, attributes);
    if (result != 0) {
        forget(condition);
    }
    return result;
}

extern "C" int pthread_cond_destroy(pthread_cond_t* condition) noexcept {
    static constinit CLibraryFunction<int(pthread_cond_t*)> function{"pthread_cond_destroy"};
    const int result = function(condition);
    if (result == 0) {
        forget(condition);
    }
    return result;
}
