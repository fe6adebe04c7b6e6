// The decoder test (--decoder-test DIR) and the screen test (--video-test)
// of the graphics driver; each returns the program's exit code.
#pragma once
#include <cstddef>
#include <cstdint>

// Checks the PIC, PAL, PAN and font decoders against the reference files in
// dir: 0 passed, 1 failed.
int video_decoder_test(const char *dir);
// Draws the test screen; show: wait for the window to be closed at the end
// (not when snapshots are written). 0 passed, 1 failed, 77 no game files.
int video_screen_test(bool show);
// Reads dir/name whole into a new buffer (freed with free); null when it
// cannot be read.
uint8_t *slurp(const char *dir, const char *name, size_t *len);
