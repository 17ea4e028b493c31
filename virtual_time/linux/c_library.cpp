// A time argument read as the C library's system calls read it.
#include "c_library.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace virtual_time {
namespace {

// The system copies the size bytes at address into copy, as it would for the C library's own call,
// and reports an address it cannot read instead of the process crashing on it. Where the copy is
// not allowed at all, the bytes are read directly.
bool read_argument(const void* address, void* copy, std::size_t size) {
    const int errno_before = errno;
    iovec to{copy, size};
    iovec from{const_cast<void*>(address), size};
    const ssize_t copied = process_vm_readv(getpid(), &to, 1, &from, 1, 0);
    if (copied == static_cast<ssize_t>(size)) {
        return true;
    }
    if (copied >= 0 || errno == EFAULT) {
        return false;
    }
    errno = errno_before;
    __builtin_memcpy(copy, address, size);
    return true;
}

}  // namespace

bool read_timespec(const timespec* address, timespec& time) {
    return read_argument(address, &time, sizeof time);
}

bool read_timeval(const timeval* address, timeval& time) {
    return read_argument(address, &time, sizeof time);
}

}  // namespace virtual_time
