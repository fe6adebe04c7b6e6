// Fuzz target: the bytes of a PAL file, and the palette's uses after it is
// read: the DAC loads with and without the BIOS's grey-scale summing, the
// shell's fade of the current palette and the animation player's palette
// load and fade from black. Bytes past the 768 choose the entries, levels
// and speeds.
#include "fuzz/fuzz_machine.h"
#include "drivers/pic.h"
#include "drivers/proglib.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include "shell/rizivo.h"
#include "shell/rizivo_dg.h"
#include "shell/ruzoz.h"
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kDgroup = 0x9000;
constexpr uint16_t kPal = 0x8000, kSteps = 0x8400;

bool start() {
  if (!fuzz_machine_boot("/nonexistent/k390-pal-fuzz")) return false;
  return true;
}

void set_grey(bool on) {
  const uint8_t v = mem_u8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE);
  mem_w8(BIOS_VIDEO_SEG, BIOS_VIDEO_STATE, on ? uint8_t(v | BIOS_GREY_SUMMING) : uint8_t(v & ~BIOS_GREY_SUMMING));
}

void dac(uint8_t out[768]) {
  for (int e = 0; e < 256; e++) vga_dac_get(uint8_t(e), &out[3 * e], &out[3 * e + 1], &out[3 * e + 2]);
}

bool grey_entry(const uint8_t *d, int e) { return d[3 * e] == d[3 * e + 1] && d[3 * e] == d[3 * e + 2]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t pal[PAL_BYTES + 1];
  pal[PAL_BYTES] = 0xA5;
  bool ok = pal_from_bytes(data, size, pal);
  if (ok != (size >= PAL_BYTES) || pal[PAL_BYTES] != 0xA5) std::abort();
  if (ok && std::memcmp(pal, data, PAL_BYTES) != 0) std::abort();
  if (!ok) return 0;
  static bool ready = start();
  if (!ready) std::abort();
  auto arg = [&](size_t i) { return PAL_BYTES + i < size ? data[PAL_BYTES + i] : uint8_t(0); };
  const bool grey = arg(0) & 1;

  // A DAC load of count entries from first (the index wraps at 256).
  const uint8_t first = arg(1);
  const uint16_t count = uint16_t((arg(2) | (arg(3) & 1) << 8) > 256 ? 256 : (arg(2) | (arg(3) & 1) << 8));
  uint8_t before[768], after[768];
  dac(before);
  set_grey(grey);
  pal_write_vsync(pal, first, count);
  dac(after);
  for (int e = 0; e < 256; e++) {
    const int i = uint8_t(e - first);
    if (i >= count) {
      if (std::memcmp(before + 3 * e, after + 3 * e, 3) != 0) std::abort();
    } else if (grey) {
      if (!grey_entry(after, e)) std::abort();
    } else {
      for (int c = 0; c < 3; c++)
        if (after[3 * e + c] != (pal[3 * i + c] & 0x3F)) std::abort();
    }
  }

  // The shell's fade of the palette from one level to another (0..256).
  cur_dgroup = kDgroup;
  mem_set(kDgroup, 0, 0, 0x10000);
  mem_write(kDgroup, kPal, pal, PAL_BYTES);
  dg_w8(kSteps, uint8_t(arg(4) & 7));
  const int16_t from = int16_t(arg(5) | (arg(6) & 1) << 8), to = int16_t(arg(7) | (arg(8) & 1) << 8);
  const int16_t lo = from > 256 ? 256 : from, hi = to > 256 ? 256 : to;
  ui_pal_fade_at(kPal, kSteps, lo, hi, uint16_t(arg(9) & 3));
  dac(after);
  for (int e = 0; e < 256; e++) {
    if (grey) {
      if (!grey_entry(after, e)) std::abort();
      continue;
    }
    for (int c = 0; c < 3; c++) {
      const uint8_t want = uint8_t((int32_t(int8_t(pal[3 * e + c])) * hi * hi) >> 16) & 0x3F;
      if (after[3 * e + c] != want) std::abort();
    }
  }

  // The animation player: the palette as a fade target, then the fade from
  // black; a whole-palette slice (speed base 0) with a positive speed ends
  // on the target.
  mem_set(kDgroup, 0, 0, 0x10000);
  const uint16_t base = (arg(10) & 1) ? uint16_t(arg(11) * 20) : 0;
  dg_w16(RZ_FADE_BASE, base);
  dg_w16(RZ_FADE_LEFT, 1);  // a fade is pending: the load puts black into the DAC
  const uint16_t load = uint16_t(arg(12) | (arg(13) & 1) << 8);
  pal_load(arg(14), load, pal);
  const int16_t speed = int16_t((arg(15) % 3 + 1) * ((arg(15) & 0x80) ? -1 : 1));
  fade_init(speed);
  int steps = 0;
  while (dg_u16(RZ_FADE_LEFT) != 0) {
    fade_step();
    if (++steps > 60 * 3) std::abort();
  }
  if (speed > 0 && (base == 0 || base >= 5120) && !grey) {
    dac(after);
    for (int i = 0; i < 768; i++)
      if (after[i] != (dg_u8(uint16_t(RZ_FADE_TARGET + i)) & 0x3F)) std::abort();
  }
  set_grey(false);
  cur_dgroup = 0;
  return 0;
}
