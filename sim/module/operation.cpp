// The operations' names: checked against the library's headers, and looked up.
#include "module/operation.h"

#include <type_traits>

#include "QZTM6150Sim.h"

namespace qztsim {

// Each operation names a call that QZTM6150.h or QZTM6150Sim.h declares, at its own place in the
// names.
#define QZTSIM_OPERATION_CHECK(enumerator, call)                                       \
    static_assert(std::is_function_v<decltype(::call)>, #call " is no declared call"); \
    static_assert(operation_name(Operation::enumerator) == #call);
QZTSIM_OPERATIONS(QZTSIM_OPERATION_CHECK)
#undef QZTSIM_OPERATION_CHECK

std::optional<Operation> operation_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kOperationCount; ++i) {
        if (kOperationNames[i] == name) {
            return static_cast<Operation>(i);
        }
    }
    return std::nullopt;
}

}  // namespace qztsim
