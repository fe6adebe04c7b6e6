// The air units of the mission: goals (attack, decoy, patrol, formation,
// return and landing), steering within the type's turn rate, dogfight by
// table, gun, smoke, endurance, the map plot, the radar on the player with
// its missile launch, and the take-off from a base.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Unit flags.
constexpr uint16_t AI_F_EXISTS = 0x0001, AI_F_AIRBORNE = 0x0002, AI_F_RETURN = 0x0004, AI_F_ON_RADAR = 0x0008;
constexpr uint16_t AI_F_STEP = 0x0010, AI_F_HIT = 0x0020, AI_F_KEEP_SITE = 0x0040, AI_F_FREE_TAKEOFF = 0x0080;
constexpr uint16_t AI_F_FORMATION = 0x0100, AI_F_FINAL = 0x0200, AI_F_TAKEOFF = 0x0400, AI_F_SPOTTED = 0x0800;
constexpr uint16_t AI_F_LANDED = 0x1000, AI_F_TERRAIN = 0x2000, AI_F_LOCKED = 0x4000;
// What a parked unit keeps of its flags.
constexpr uint16_t AI_PARKED_KEEP = 0x01C1;
// Event code of a unit that came within visual range.
constexpr uint8_t AI_EVENT_SPOTTED = 6;
// Map colour of an air unit.
constexpr uint8_t AI_MAP_COLOUR = 41;

void ai_update_units();
void ai_unit_takeoff(uint16_t unit, uint16_t site);
void ai_unit_radar(uint16_t unit);
// The AI's own fill of an enemy gun round and of a missile's TrackSlot:
// the defaults of fm_calls' ai_gun_fire and ai_missile_launch rows.
void ai_gun_round_store(uint16_t unit, uint16_t slot, int16_t x, int16_t z, int16_t alt, int16_t dx, int16_t dz,
                        int16_t dalt);
void ai_missile_store(uint16_t unit, uint16_t slot, uint16_t cls);

// Puts the two AI routines into the world step's table and the two fills
// into fm_calls; main calls it at start.
void ai_wire();
