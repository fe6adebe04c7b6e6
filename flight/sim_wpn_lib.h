// Record fields and small helpers the weapons and the object overlay share.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// TrackSlot fields.
constexpr uint16_t TS_X = 0, TS_Z = 2, TS_ALT = 4, TS_SPEED = 6, TS_HEADING = 8, TS_PITCH = 10, TS_ROLL = 12;
constexpr uint16_t TS_LIFE = 14, TS_CLASS = 16, TS_STORE = 18, TS_TSITE = 20, TS_LAUNCHER = 22, TS_DIVE = 22;
constexpr uint16_t TS_TX = 24, TS_TZ = 26;

int16_t frame_time();
int16_t enemy_lvl();
// v / frame_time, 16-bit signed.
int16_t per_frame(int16_t v);
int16_t iabs16(int16_t v);
uint16_t track_rec(uint16_t i);
uint16_t site_rec(uint16_t i);
uint16_t unit_rec(uint16_t i);
bool site_ok(int32_t i);
uint16_t site_flags(uint16_t i);
bool class_ok(int32_t c);
uint16_t wclass_rec(int16_t c);
uint16_t store_rec(int16_t s);
// Target kind of site j: the low four bits of its class's class_kind byte.
int16_t site_kind(uint16_t j);
int16_t suit_of(int16_t store, uint16_t j);
void lamp(int16_t link, int16_t value);
void cue(int16_t c, int16_t prio);
void post(uint16_t text);
// msg_buf builders, each bounded by the buffer.
void msg_clear();
void msg_set_text(uint16_t text);
void msg_append_text(uint16_t text);
void msg_append_string(const char *s);
void msg_set_store_name(int16_t store);
void msg_append_class_name(int16_t cls);
