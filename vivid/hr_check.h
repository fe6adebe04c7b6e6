// The high-resolution check and dump of the flight self-test's scenarios
// (--hr-check, --hr-dump DIR): per scenario, how well the canvas agrees
// with the classic picture, as one line of hr_check.txt in the self-test
// folder, and with a dump folder the page, trace, layers and composed
// frame of the scenario's last picture.
#pragma once
#include <cstdint>

// Counters of the object redraws (sprites, sprite pixels, dots, vector
// shapes, vector pixels), read and optionally reset; null until the
// object redraw is built: the counters then read 0.
struct HrCheckHooks {
  void (*obj_stats)(int32_t out[5], bool reset);
};
extern HrCheckHooks hr_check_hooks;

// Before each scenario: a fixed canvas of 320N x 200N with its layers
// cleared, the counters and the trace reset.
void viv_hr_test_begin();
// After each scenario: the statistics line, and the dump files when a dump
// folder is set. False (its error line printed) when a file of the check
// could not be written or a dump name was refused.
bool viv_hr_test_end(const char *folder, const char *id);
