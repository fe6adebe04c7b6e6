// The host's texture upload, timed alone for the benchmarks.
#include "platform/host_bench.h"
#include "platform/big_alloc.h"
#include <SDL.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// Measures how long SDL takes to accept one full frame into a streaming texture, with nothing
// drawn or presented. Each stage depends on the one before: video subsystem, hidden window,
// renderer, texture, frame buffer, then the timed loop. A failure at any stage leaves its reason
// in why, and once the subsystem is open every path runs through the teardown at the end.
bool host_bench_upload(int w, int h, int repeats, HostUploadTime *out, char *why, size_t why_cap) {
  *out = HostUploadTime{};
  // The 16384 limit also keeps the int pitch w * 4 at 65536 or less and the buffer within 1 GiB.
  if (w < 1 || h < 1 || w > 16384 || h > 16384 || repeats < 1) {
    std::snprintf(why, why_cap, "a %dx%d frame uploaded %d times cannot be timed", w, h, repeats);
    return false;
  }
  // As the host passes them on: SDL2 reads SDL_VIDEODRIVER.
  const char *drv = std::getenv("SDL_VIDEO_DRIVER");
  if (drv && drv[0]) SDL_SetHint(SDL_HINT_VIDEODRIVER, drv);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::snprintf(why, why_cap, "SDL's video could not be opened: %s", SDL_GetError());
    return false;
  }
  bool ok = false;
  SDL_Window *win = SDL_CreateWindow("k390 upload", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                     SDL_WINDOW_HIDDEN);
  SDL_Renderer *ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
  SDL_Texture *tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h) : nullptr;
  // A null window or renderer leaves tex null too, so this one test covers all three creations.
  if (!tex) {
    std::snprintf(why, why_cap, "no %dx%d streaming texture: %s", w, h, SDL_GetError());
  } else {
    SDL_RendererInfo info;
    const char *video = SDL_GetCurrentVideoDriver();
    if (SDL_GetRendererInfo(ren, &info) == 0)
      std::snprintf(out->renderer, sizeof out->renderer, "%s on %s", info.name, video ? video : "?");
    // Held as the host holds its frame.
    const size_t px = size_t(w) * size_t(h);
    std::unique_ptr<uint32_t, void (*)(void *)> frame(static_cast<uint32_t *>(big_alloc(px * 4, false)), std::free);
    uint32_t *f = frame.get();
    if (f)
      for (size_t i = 0; i < px; i++) f[i] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
    std::vector<double> ms;
    const double tick = 1000.0 / double(SDL_GetPerformanceFrequency());
    ok = f != nullptr;
    if (!ok) std::snprintf(why, why_cap, "no memory for a %dx%d frame", w, h);
    for (int r = 0; r < repeats && ok; r++) {
      // Done before t0 is read, so the change stays outside the measured time; the modulo wraps
      // when repeats exceeds the pixel count.
      f[size_t(r) % px] ^= 1;  // a new picture each time, as in play
      const uint64_t t0 = SDL_GetPerformanceCounter();
      ok = SDL_UpdateTexture(tex, nullptr, f, w * 4) == 0;
      ms.push_back(double(SDL_GetPerformanceCounter() - t0) * tick);
    }
    // The test of f keeps the out-of-memory reason from being overwritten.
    if (!ok && f) std::snprintf(why, why_cap, "SDL_UpdateTexture failed: %s", SDL_GetError());
    std::sort(ms.begin(), ms.end());
    // With an even count this takes the upper middle value: of 4 times, index 2, the third
    // smallest.
    if (!ms.empty()) out->median_ms = ms[ms.size() / 2];
  }
  if (tex) SDL_DestroyTexture(tex);
  if (ren) SDL_DestroyRenderer(ren);
  if (win) SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}
