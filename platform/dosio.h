// DOS file services over the game folder: handles, run-time streams, the
// decoder buffer and the whole-file loader.
#pragma once
#include <cstdint>

void dos_close_all();
