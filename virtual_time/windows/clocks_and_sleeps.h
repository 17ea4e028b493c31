// The Windows clocks and sleeps this library replaces, with what replaces them: a clock read
// advances the virtual clock by one step, a sleep advances it by the time asked for and returns at
// once. QueryPerformanceFrequency stays real.
#pragma once

#include <span>

// One function a module exports, and the function that replaces it.
struct Replacement {
    const char* name;
    const void* with;
};

// What to replace in one module, named as the loader names it.
struct ModuleReplacements {
    const wchar_t* module;
    std::span<const Replacement> replacements;
};

// Takes the clocks' real values, from which the virtual clock starts: called once, before any of
// the functions is replaced.
void start_clocks();

// The replacements, module by module.
std::span<const ModuleReplacements> clock_replacements();
