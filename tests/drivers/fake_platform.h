// Set-up the driver tests share with the landed host, and stand-ins for
// the runner's program table and timer routine until the runner lands.
#pragma once
#include <cstdint>
#include <string>

// Starts the host headless on the virtual clock with the given game
// folder (none: a folder that does not exist), shutting down a host that
// ran before.
void fake_host_start(const std::string &game_dir);
// The host's tick handler while the tests run: counts the tick and runs
// the emulated timer interrupt (the runner's, or the stand-in's).
void fake_timer_tick();
// Ticks delivered since the host started.
extern int fake_ticks;
