// The renderer's case self-test (--r3d-test FILE): replays a text file of
// cases against the leaf routines of the renderer.
#pragma once

// 0 when every case matched, 1 on a mismatch or no case, 2 for an unknown
// routine, a bad region or a refused argument, 77 when the file cannot be
// opened.
int r3d_leaf_selftest(const char *file);
