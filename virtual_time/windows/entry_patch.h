// Replacing a function of a loaded module for every caller in the process: its first bytes become a
// jump to the replacement, however the caller found the function (import table, GetProcAddress, a
// pointer kept from before) and whichever module calls it.
#pragma once

// Makes every call of function go to replacement. The original is not called again: a replaced
// function must not need it. Returns false when the process could not be given the jump, and
// GetLastError says why: a function too short for it (ERROR_NOT_SUPPORTED), a thread that would
// not leave its first bytes (ERROR_BUSY), no memory near it, a protection that could not be
// changed. The function is left as it was, but when only the return of its protection failed.
bool replace_function(void* function, const void* replacement);
