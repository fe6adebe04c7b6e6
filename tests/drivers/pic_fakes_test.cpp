// Weak stand-ins for the runner's table that the DOS file services read,
// until the runner lands; a real definition linked in wins.
#include "platform/prog.h"

#define WEAK __attribute__((weak))

// No program has a decoder buffer in these tests.
extern WEAK const DgroupLayout ds_table[PROG_COUNT] = {};
