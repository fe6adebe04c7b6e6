// The emulated AdLib chip (the Nuked OPL3 emulator), its status register as
// the programs read it at port 388h, the audio lock and the audio device.
#include "platform/host_internal.h"
#include "platform/viv_seam.h"
#include <SDL.h>
#include <cstdio>
extern "C" {
#include <adplug/nukedopl.h>
}

namespace {
constexpr uint32_t OPL_RATE_HZ = 49716;
constexpr int AUDIO_CHUNK_FRAMES = 1024;
constexpr int OPL_REG_TIMER_CTRL = 4;
}

static opl3_chip opl;
static uint8_t opl_status;
static SDL_mutex *audio_mutex;
static SDL_AudioDeviceID audio_dev;
static bool audio_sub_on;
static bool opl_ready;

void host_opl_reset() {
  host_audio_lock();
  OPL3_Reset(&opl, OPL_RATE_HZ);
  opl_status = 0;
  opl_ready = true;
  host_audio_unlock();
}

// SDL2 mutexes are recursive: the sound engine holds the lock around its
// work and host_opl_write takes it again.
void host_audio_lock_create() {
  if (!audio_mutex) audio_mutex = SDL_CreateMutex();
}

void host_audio_lock_destroy() {
  if (audio_mutex) SDL_DestroyMutex(audio_mutex);
  audio_mutex = nullptr;
}

void host_audio_lock() {
  if (audio_mutex) SDL_LockMutex(audio_mutex);
}

void host_audio_unlock() {
  if (audio_mutex) SDL_UnlockMutex(audio_mutex);
}

void host_opl_write(int reg, uint8_t value) {
  if (viv_seam.sandbox_deny("opl_write")) return;
  reg &= 0xFF;
  viv_seam.opl_trace(reg, value);
  // Safety: the chip is reset before its first use even when a driver
  // writes it before the host has started.
  if (!opl_ready) host_opl_reset();
  host_audio_lock();
  if (reg == OPL_REG_TIMER_CTRL) {
    if (value & 0x80) {
      opl_status = 0;
    } else {
      if ((value & 0x41) == 0x01) opl_status |= 0xC0;
      if ((value & 0x22) == 0x02) opl_status |= 0xA0;
    }
  }
  OPL3_WriteReg(&opl, uint16_t(reg), value);
  host_audio_unlock();
}

uint8_t host_opl_status() { return opl_status; }

void host_opl_render(int16_t *buf, int n) {
  if (!buf || n <= 0) return;
  if (!opl_ready) host_opl_reset();
  host_audio_lock();
  OPL3_GenerateStream(&opl, buf, uint32_t(n));
  host_audio_unlock();
}

// SDL2's device callback stands in for a pulled audio stream: each request
// is rendered from the chip in chunks.
static void audio_callback(void *, Uint8 *stream, int len) {
  int16_t *out = reinterpret_cast<int16_t *>(stream);
  int frames = len / 4;
  while (frames > 0) {
    int n = frames < AUDIO_CHUNK_FRAMES ? frames : AUDIO_CHUNK_FRAMES;
    host_opl_render(out, n);
    out += 2 * n;
    frames -= n;
  }
}

void host_audio_open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio unavailable: %s\n", SDL_GetError());
    return;
  }
  audio_sub_on = true;
  SDL_AudioSpec want = {};
  SDL_AudioSpec have = {};
  want.freq = int(OPL_RATE_HZ);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = AUDIO_CHUNK_FRAMES;
  want.callback = audio_callback;
  audio_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!audio_dev) {
    std::fprintf(stderr, "audio unavailable: %s\n", SDL_GetError());
    return;
  }
  SDL_PauseAudioDevice(audio_dev, 0);
}

void host_audio_close() {
  if (audio_dev) SDL_CloseAudioDevice(audio_dev);
  audio_dev = 0;
  if (audio_sub_on) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_sub_on = false;
}
