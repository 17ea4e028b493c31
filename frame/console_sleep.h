// Sleeping in milliseconds, the one console service whose call differs by platform.
#pragma once

#include <cstdint>

// Returns after at least milliseconds have passed.
void ConsoleSleepMs(uint32_t milliseconds);
