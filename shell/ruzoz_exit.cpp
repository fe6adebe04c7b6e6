// The one way out of the mission shell: sound off, its buffer, break and
// timer hooks given back, then text mode for a quit or the exit code of a
// flight for the chain.
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/snd.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "platform/timer.h"
#include <cstdio>

bool shell_queue_space = false;

[[noreturn]] void shell_exit(int code) {
  fe_snd_cmd(UI_SND_SILENCE, 0);
  if (dg_u16(RZ_PIC_BUF_SEG)) {
    mem_free_chk(dg_u16(RZ_PIC_BUF_SEG));
    dg_w16(RZ_PIC_BUF_SEG, 0);
  }
  if (dg_u8(RZ_BREAK_FLAG)) break_hook_remove();
  if (dg_u8(RZ_TIMER_HOOKED)) {
    timer_remove();
    dg_w8(RZ_TIMER_HOOKED, 0);
  }
  if (code > 1) {
    kbd_locks_clear();
    if ((code == 12 || code == 13) && shell_queue_space) kbd_inject(0x3920);
    exit_fn(code);
  }
  tm_set_mode3();
  kbd_locks_clear();
  if (code == 1) std::fputs("Not enough memory!\n", stderr);
  exit_fn(0);
}
