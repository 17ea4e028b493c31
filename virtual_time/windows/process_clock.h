// The one virtual clock of the process, which every replaced Windows clock shows and every replaced
// sleep and timed wait advances.
#pragma once

#include <windows.h>

#include "virtual_clock.h"

extern virtual_time::VirtualClock the_clock;

// Advances the clock by milliseconds, as a sleep or a timed-out wait of that long does.
void advance_ms(DWORD milliseconds);
