// A time argument read as the C library's system calls read it.
#include "c_library.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace virtual_time {

// The system copies the time, as it would for the C library's own call, and reports an address it
// cannot read instead of the process crashing on it. Where the copy is not allowed at all, the time
// is read directly.
bool read_timespec(const timespec* address, timespec& time) {
    const int errno_before = errno;
    iovec to{&time, sizeof time};
    iovec from{const_cast<timespec*>(address), sizeof time};
    const ssize_t copied = process_vm_readv(getpid(), &to, 1, &from, 1, 0);
    if (copied == static_cast<ssize_t>(sizeof time)) {
        return true;
    }
    if (copied >= 0 || errno == EFAULT) {
        return false;
    }
    errno = errno_before;
    time = *address;
    return true;
}

}  // namespace virtual_time
