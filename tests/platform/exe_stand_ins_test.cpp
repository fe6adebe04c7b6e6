// Weak stand-in for the runner's program table, so the loader tests link
// before it lands; the real table replaces it when it is linked in.
#include "platform/prog.h"

__attribute__((weak)) ProgramEntry prog_table[PROG_COUNT] = {
    {"REVAZ.EXE", nullptr}, {"HGT_LOGO.EXE", nullptr}, {"RIZIVO.EXE", nullptr}, {"RUZOZ.EXE", nullptr},
    {"SORTY.EXE", nullptr}, {"ZAD.EXE", nullptr},      {"RELAY.EXE", nullptr},
};
