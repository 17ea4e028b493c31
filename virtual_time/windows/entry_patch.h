// Replacing a function of a loaded module for every caller in the process: its first bytes become a
// jump to the replacement, however the caller found the function (import table, GetProcAddress, a
// pointer kept from before) and whichever module calls it.
#pragma once

// Makes every call of function go to replacement. The original is not called again: a replaced
// function must not need it. Returns false, leaving function as it was, when the process could not
// be given the jump; GetLastError says why.
bool replace_function(void* function, const void* replacement);
