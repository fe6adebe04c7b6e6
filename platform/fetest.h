// The front-end self-test's record that the front programs consult: all
// zero (inactive) until the test sets a field.
#pragma once
#include <cstdint>

typedef int (*FeKeyHook)(uint32_t call);             // call number from 1; < 0: no answer
typedef void (*FeFrameHook)(uint32_t frame);         // frame number from 1
typedef void (*FeCelHook)(int32_t anim, int32_t cel);  // animation ordinal from 0, cel index

struct FeTest {
  uint32_t key_calls;           // getche_auxl calls so far
  FeKeyHook key_hook;           // answers getche_auxl (REVAZ)
  uint8_t logo_no_wait;         // HGT_LOGO draws without the BIOS-clock waits
  FeFrameHook logo_frame_hook;  // after each HGT_LOGO frame
  uint8_t pan_fast;             // RIZIVO's fast mode
  uint32_t pan_mem_limit;       // paragraphs of DOS memory RIZIVO may take (0: no limit)
  FeCelHook cel_hook;           // after each cel RIZIVO shows
  uint32_t tick_callbacks;      // RIZIVO's tick callbacks
  uint32_t isr_ticks;           // RIZIVO's timer-hook calls
};

// Defined with the keyboard helpers that consult it (platform/auxl.cpp).
extern FeTest fe_test;
