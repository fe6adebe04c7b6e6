// Stand-ins for the host and DOS arena calls the driver makes, so the
// driver can be tested before those land; weak, so the real ones win.
#pragma once
#include <cstdint>
#include <string>

extern std::string fake_game_dir;     // folder host_game_path looks in
extern void (*fake_pump_hook)();      // run by each host_pump
extern int fake_pumps;
extern uint64_t fake_clock_ns;
