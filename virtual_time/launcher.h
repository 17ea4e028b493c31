// The virtual-time launcher, `virtual-time PROGRAM [ARGUMENTS...]`: PROGRAM runs with the
// virtual-time library loaded before its own code. Each system's file starts it its own way.
#pragma once

// Exit statuses of the launcher's own failures: bad use, a program that cannot be started and one
// that cannot be found, as shells give them.
inline constexpr int kUsageStatus = 2;
inline constexpr int kCannotStartStatus = 126;
inline constexpr int kNotFoundStatus = 127;

// Runs command[0] with the arguments after it up to a null pointer, on the virtual clock, with the
// launcher's standard input, output and error; returns its exit status, or a failure's after
// reporting it.
int launch(char** command);

// Writes "virtual-time: " and the printf-style message as one line on standard error and returns
// status.
int launch_failure(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
