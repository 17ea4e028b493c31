// The ten operations of the motion library, by name.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qztsim {

enum class Operation {
    kDevOpen,
    kDevClose,
    kReset,
    kRdReg,
    kWrReg,
    kEnableEvent,
    kBuildCompTable,
    kAxisParaSet,
    kPtp,
    kExtMode,
};

inline constexpr std::size_t kOperationCount = 10;

// Returns the operation's full name as the library exports it ("QZT6150MotReset").
std::string_view operation_name(Operation operation);

// Returns the operation of that full name, or nothing for any other text.
std::optional<Operation> operation_from_name(std::string_view name);

}  // namespace qztsim
