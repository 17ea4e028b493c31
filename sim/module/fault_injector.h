// Injected failures: which call of which operation fails, with what status.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "module/cache_line.h"
#include "module/operation.h"

namespace qztsim {

// One failure to inject: the operation returns status and does nothing.
struct FailRule {
    Operation operation = Operation::kDevOpen;
    std::optional<uint64_t> call_number;  ///< only this call, counting from 1; every call without
    uint32_t status = 0;                  ///< non-zero
};

class FaultInjector {
public:
    explicit FaultInjector(std::vector<FailRule> rules);

    // Takes rules from here on, every call count back at 0. Not safe beside failure_for: the
    // caller holds every board's lock.
    void restart(std::vector<FailRule> rules);

    // Counts one call of operation, whatever the call then does, and returns the rule that makes
    // it fail, or null when it runs. Only an operation that a rule names keeps a count, as only
    // its call numbers are ever asked for; for any other the check costs one load. Safe from any
    // number of threads at once: each call gets a number of its own, none lost or given twice.
    const FailRule* failure_for(Operation operation) {
        if (!has_rules_[static_cast<std::size_t>(operation)]) {
            return nullptr;
        }
        return counted_failure_for(operation);
    }

private:
    const FailRule* counted_failure_for(Operation operation);

    std::vector<FailRule> rules_;
    std::array<bool, kOperationCount> has_rules_{};  ///< any rule names the operation
    // Calls counted so far; on lines of their own, away from has_rules_, which every call reads.
    alignas(kCacheLinePairBytes) std::array<std::atomic<uint64_t>, kOperationCount> calls_{};
};

}  // namespace qztsim
