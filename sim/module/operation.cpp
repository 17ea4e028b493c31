// Names of the ten operations.
#include "module/operation.h"

#include <array>

namespace qztsim {
namespace {

constexpr std::array<std::string_view, kOperationCount> kNames = {
    "QZT6150MotDevOpen", "QZT6150MotDevClose",    "QZT6150MotReset",       "QZT6150MotRdReg",
    "QZT6150MotWrReg",   "QZT6150MotEnableEvent", "QZT6150BuildCompTable", "QZT6150MotAxisParaSet",
    "QZT6150MotPtp",     "QZT6150MotExtMode",
};

}  // namespace

std::string_view operation_name(Operation operation) {
    return kNames[static_cast<std::size_t>(operation)];
}

std::optional<Operation> operation_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<Operation>(i);
        }
    }
    return std::nullopt;
}

}  // namespace qztsim
