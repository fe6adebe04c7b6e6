// The stub programs of the chain test: seven small mains that stand in
// for the ported programs and drive the chain down a known road.
#pragma once
#include <cstdint>
#include "platform/prog.h"

extern int32_t depot_calls;
extern bool placeholder_interactive;
// The stub per program id. Tests may put scripted mains in its rows (and
// must put the stubs back, from placeholder_stubs).
extern ProgMain placeholder_table[PROG_COUNT];
extern const ProgMain placeholder_stubs[PROG_COUNT];

void placeholder_init();
void key_isr(uint8_t byte);
ProgMain placeholder_main(int id);
void placeholder_note_sorty_pass();

int revaz_stub(const char *tail);
int hgt_logo_stub(const char *tail);
int rizivo_stub(const char *tail);
int depot_stub(const char *tail);
int sorty_stub(const char *tail);
int zad_stub(const char *tail);
int relay_stub(const char *tail);
