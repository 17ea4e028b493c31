// What a thread learnt from its last wait for a child process: whether it polled a child that is
// still running, as a program does that waits for a child by polling and sleeping in turn.
#pragma once

namespace virtual_time {

// Whether this thread's last wait for a child, since its last call here, was a poll (WNOHANG)
// that found a child still running; the answer is given once, the next call says false.
bool take_running_child_polled();

}  // namespace virtual_time
