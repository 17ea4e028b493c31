/* A statically linked program, which loads no preload: the launcher refuses it. */
int main(void) {
    return 0;
}
