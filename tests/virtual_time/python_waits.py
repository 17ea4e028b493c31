"""Python's waits as a user runs them under the virtual-time launcher: an event loop's sleep and
time-out, a time-out on a child that never ends and one on a child that ends at once.

    virtual-time python3 python_waits.py CASE

Exits 0 when the case holds; else says on standard error what happened and exits 1.
"""
import asyncio
import subprocess
import sys
import time

# A child that waits in real time for a signal, which never comes: only its parent's time-out ends it.
NEVER_ENDS = [sys.executable, "-c", "import signal; signal.pause()"]


def asyncio_sleep():
    """The loop's epoll_wait times out on the virtual clock, so the sleep ends, a second later."""
    start = time.monotonic()
    asyncio.run(asyncio.sleep(1))
    return time.monotonic() - start >= 1


def wait_for_a_future_never_done():
    async def wait():
        try:
            await asyncio.wait_for(asyncio.get_running_loop().create_future(), 1)
        except TimeoutError:
            return True
        return False

    start = time.monotonic()
    return asyncio.run(wait()) and time.monotonic() - start >= 1


def time_out_a_child_that_never_ends():
    """subprocess waits for the child's output with poll, which times out on the virtual clock."""
    start = time.monotonic()
    try:
        subprocess.run(NEVER_ENDS, timeout=1, capture_output=True)
    except subprocess.TimeoutExpired:
        return time.monotonic() - start >= 1
    return False


def quick_children_end_within_their_time_out():
    """subprocess waits for the child by polling it and sleeping; the sleep after each poll that
    finds it running lasts in real time too, so the child ends before the five seconds pass."""
    for _ in range(20):
        subprocess.run(["true"], timeout=5, check=True)
    return True


CASES = {case.__name__: case for case in (asyncio_sleep, wait_for_a_future_never_done,
                                         time_out_a_child_that_never_ends,
                                         quick_children_end_within_their_time_out)}

if __name__ == "__main__":
    if not CASES[sys.argv[1]]():
        sys.exit(f"{sys.argv[1]}: did not end as it should after its time on the virtual clock")
