/* The smallest program the linker accepts: no C runtime, one entry that returns. */
int entry(void) { return 0; }
