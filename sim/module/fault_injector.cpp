// Injected failures by operation name and call number.
#include "module/fault_injector.h"

#include <utility>

namespace qztsim {

FaultInjector::FaultInjector(std::vector<FailRule> rules) {
    restart(std::move(rules));
}

void FaultInjector::restart(std::vector<FailRule> rules) {
    rules_ = std::move(rules);
    has_rules_ = {};
    for (const FailRule& rule : rules_) {
        has_rules_[static_cast<std::size_t>(rule.operation)] = true;
    }
    for (std::atomic<uint64_t>& calls : calls_) {
        calls.store(0, std::memory_order_relaxed);
    }
}

const FailRule* FaultInjector::counted_failure_for(Operation operation) {
    const auto index = static_cast<std::size_t>(operation);
    // Relaxed: the count needs only its own order, and the board's lock orders it with the call.
    const uint64_t call = calls_[index].fetch_add(1, std::memory_order_relaxed) + 1;
    for (const FailRule& rule : rules_) {
        if (rule.operation == operation && (!rule.call_number || *rule.call_number == call)) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace qztsim
