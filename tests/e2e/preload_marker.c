/* A library for LD_PRELOAD that shows it was loaded, and with what: it writes "preload marker
 * loaded with LD_PRELOAD=" and the variable's value on standard output as the process starts. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void say_loaded(void) {
    static const char kText[] = "preload marker loaded with LD_PRELOAD=";
    const char* preload = getenv("LD_PRELOAD");
    if (preload == NULL) {
        preload = "";
    }
    (void)!write(STDOUT_FILENO, kText, sizeof kText - 1);
    (void)!write(STDOUT_FILENO, preload, strlen(preload));
    (void)!write(STDOUT_FILENO, "\n", 1);
}
