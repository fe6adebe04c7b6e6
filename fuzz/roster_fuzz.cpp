// Fuzz target: the bytes of ROSTER.FIL taken into a data segment, then the
// records as the screens use them: each roster row and its information
// line, and each pilot taken into the flight's pilot record for the hub's
// pilot card and the difficulty rating (on a headless host, without fonts:
// the texts are measured and drawn as nothing).
#include "fuzz/fuzz_machine.h"
#include "drivers/pixdrive.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "platform/vga.h"
#include "shell/ready_room.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include <cstdlib>

namespace {

constexpr uint16_t kDgroup = 0x2000, kPilotSeg = 0x8000;

bool start() {
  if (!fuzz_machine_boot("/nonexistent/k390-roster-fuzz")) return false;
  video_init();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = start();
  if (!ready) std::abort();
  cur_dgroup = kDgroup;
  mem_set(kDgroup, 0, 0, 0x10000);
  roster_take_bytes(data, size);
  if (dg_u8(RZ_ROSTER_HEADER) >= ROSTER_SLOTS) std::abort();
  for (int k = 0; k < ROSTER_SLOTS; k++) {
    const uint16_t r = uint16_t(RZ_ROSTER + PR_BYTES * k);
    if (dg_u16(r) != k) std::abort();
    if (dg_u8(uint16_t(r + PR_NAME + PR_NAME_LEN - 1)) != 0) {
      bool nul = false;
      for (uint16_t i = 0; i < PR_NAME_LEN; i++) nul |= dg_u8(uint16_t(r + PR_NAME + i)) == 0;
      if (!nul) std::abort();
    }
  }
  dg_w32(RZ_PILOT_PTR, far_ptr(kPilotSeg, 0));
  for (int k = 0; k < ROSTER_SLOTS; k++) {
    roster_draw_row(k, int16_t(40 + 10 * k));
    roster_draw_info(k);
    dg_w8(RZ_PAL_QUEUE_LEN, 0);
    roster_to_pilot(k);
    if (roster_difficulty_rating() > 10) std::abort();
    roster_home_card_draw();
  }
  cur_dgroup = 0;
  return 0;
}
