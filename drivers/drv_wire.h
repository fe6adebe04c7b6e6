// Wires the drivers into the seam the chain owns (platform/prog.h): the
// off-screen page and the sound driver it binds after the logo.
#pragma once

void drv_wire();
