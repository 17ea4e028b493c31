// The operations of the motion library: one list, from which their enum, count and names follow.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qztsim {

// Every operation, once: X(enumerator, the library's call). The enum Operation, kOperationCount
// and the names below are made from it, and operation.cpp checks that every call it names is one
// that QZTM6150.h or QZTM6150Sim.h declares. CONTRIBUTING.md ("Add an operation") says what else a
// new one needs.
#define QZTSIM_OPERATIONS(X)                  \
    X(kDevOpen, QZT6150MotDevOpen)            \
    X(kDevClose, QZT6150MotDevClose)          \
    X(kReset, QZT6150MotReset)                \
    X(kRdReg, QZT6150MotRdReg)                \
    X(kWrReg, QZT6150MotWrReg)                \
    X(kEnableEvent, QZT6150MotEnableEvent)    \
    X(kBuildCompTable, QZT6150BuildCompTable) \
    X(kAxisParaSet, QZT6150MotAxisParaSet)    \
    X(kPtp, QZT6150MotPtp)                    \
    X(kExtMode, QZT6150MotExtMode)            \
    X(kGetAxisState, QZTM6150SimGetAxisState)

#define QZTSIM_OPERATION_ENUMERATOR(enumerator, call) enumerator,
enum class Operation { QZTSIM_OPERATIONS(QZTSIM_OPERATION_ENUMERATOR) };
#undef QZTSIM_OPERATION_ENUMERATOR

// The operations' full names as the library exports them ("QZT6150MotReset"), in enum order.
#define QZTSIM_OPERATION_NAME(enumerator, call) std::string_view(#call),
inline constexpr std::array kOperationNames{QZTSIM_OPERATIONS(QZTSIM_OPERATION_NAME)};
#undef QZTSIM_OPERATION_NAME

inline constexpr std::size_t kOperationCount = kOperationNames.size();

// Returns the operation's full name as the library exports it ("QZT6150MotReset").
constexpr std::string_view operation_name(Operation operation) {
    return kOperationNames[static_cast<std::size_t>(operation)];
}

// Returns the operation of that full name, or nothing for any other text.
std::optional<Operation> operation_from_name(std::string_view name);

}  // namespace qztsim
