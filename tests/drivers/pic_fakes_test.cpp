// Weak stand-in for the runner's table that the DOS file services read, so
// that the runner (and the keyboard and key map behind it) is not pulled
// into this test program while the key map is not linked; a real
// definition linked in wins.
#include "platform/prog.h"

#define WEAK __attribute__((weak))

// No program has a decoder buffer in these tests.
extern WEAK const DgroupLayout ds_table[PROG_COUNT] = {};
