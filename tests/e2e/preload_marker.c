/* A library for LD_PRELOAD that shows it was loaded: it writes "preload marker loaded" on standard
 * output as the process starts. */
#include <unistd.h>

__attribute__((constructor)) static void say_loaded(void) {
    static const char kLine[] = "preload marker loaded\n";
    (void)!write(STDOUT_FILENO, kLine, sizeof kLine - 1);
}
