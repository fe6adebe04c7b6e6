// A measuring seam of the host for the benchmarks: the upload of one frame
// into a streaming texture, as the host's present does it.
#pragma once
#include <cstddef>

struct HostUploadTime {
  double median_ms;     // of the timed uploads
  char renderer[64];    // the renderer and video driver SDL gave
};

// Opens SDL's video (the driver SDL_VIDEO_DRIVER names, or its default),
// a hidden window, its renderer and a w x h streaming texture in the
// host's format, and times `repeats` uploads of a w x h frame with
// SDL_UpdateTexture; everything is closed again. On failure returns false
// with the reason in why.
bool host_bench_upload(int w, int h, int repeats, HostUploadTime *out, char *why, size_t why_cap);
