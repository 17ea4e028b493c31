"""Reading the simulated module's call trace and drawing one axis's run from it."""
