// The front programs of the chain: the set-up (REVAZ), the logo (HGT_LOGO),
// the animation player (RIZIVO) and the next-program picker (RELAY), with
// the front-end self-test that runs them against reference data.
#pragma once
#include <cstdint>

// Program entries, bound into the chain's table at start.
int revaz_main(const char *tail);
int hgt_logo_main(const char *tail);
int rizivo_main(const char *tail);
int relay_main(const char *tail);

// RELAY's decimal parsers (32-bit results).
int32_t atol_fn(const char *text);
int32_t atoi_fn(const char *text);

// --frontend-test DIR: 0 all checks passed, 1 a check failed, 77 no game.
int frontend_selftest(const char *dir);

// Registers the animation player's timer routine with the sound self-test.
void shell_wire();
