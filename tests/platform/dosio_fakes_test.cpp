// Stand-in for the key map's focus-loss reset that the keyboard tests
// reach, until it lands. It is weak: the real definition wins.
#include "platform/keymap.h"

__attribute__((weak)) void keymap_focus_lost() {}
