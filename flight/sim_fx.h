// The flight program's small per-frame effects and helpers: the engine
// sound and prioritised cues, the frame-rate parameters, the view distance
// limits, the glide-slope state, the smoke puffs and the falling wreck, the
// test rearm, the cockpit widget reset, the naming of the mission's target
// objects and the frame's command key followed by the radar signature.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// SmokeSlot fields (16 slots of 8 bytes at SORTY_SMOKE_SLOT).
constexpr uint16_t SMOKE_X = 0, SMOKE_Z = 2, SMOKE_ALT = 4, SMOKE_AGE = 6;
// PoseRec fields (the ring of 16 at SORTY_POSE_REC, written by the flight
// input, read by the delayed chase view).
constexpr uint16_t POSE_X32 = 0, POSE_Z32 = 4, POSE_ALT = 8, POSE_HEADING = 10, POSE_PITCH = 12, POSE_ROLL = 14;

// Sound commands of the engine.
constexpr uint16_t SND_ENGINE_ON = 24, SND_ENGINE_OFF = 25;

// Routines of the cockpit drawing this area calls; null rows are skipped
// until that area is built and wired.
struct SimFxCalls {
  void (*mfd_clear)(int16_t display, int16_t colour);
};
extern SimFxCalls sim_fx_calls;

void snd_engine_refresh();
void snd_cue(int16_t cmd, int16_t prio);
void frame_params_update();
void frame_rate_halve();
void view_range_setup();
void hud_glideslope_update();
void fx_smoke_update();
void fx_fall_update();
void mission_cheat_rearm();
void cockpit_widgets_reset();
void mission_name_targets();
void sim_key_and_signature();
// The radar signature alone (the second half of sim_key_and_signature).
void sim_radar_signature();

// Puts these routines into the world step's, the command keys', the
// frame's and the adapters' call tables.
void sim_fx_wire();
