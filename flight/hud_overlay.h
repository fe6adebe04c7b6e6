// The per-frame HUD overlay: everything of the cockpit and the HUD that
// follows the flight state but is not part of the front HUD: hit flash,
// master-mode and stall lamps, weapon and gun texts, flight-path marker,
// fuel-range lamp, threat scope, bars and carets, the ILS cue, target box
// and seeker circle, numbers and their boxes, marks, the waypoint caret
// with the automatic waypoint advance, the message line and the altitude
// readout of the left look view.
#pragma once
#include <cstdint>

void hud_overlay_frame();
