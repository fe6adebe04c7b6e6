// The programs' thin sound entries: the front-end entries of the shell,
// animation and debriefing programs, and the logo program's, forwarding to
// the two drivers.
#include "drivers/snd.h"

int fe_snd_init(uint16_t word) {
  snd_init(word);
  return 0;
}
uint16_t fe_snd_cmd(int command, uint16_t argument) { return snd_cmd(command, argument); }
void fe_snd_shutdown() { snd_shutdown(); }
// The timer routines of RIZIVO, RUZOZ and ZAD step the driver once per tick.
int16_t fe_snd_poll() { return snd_isr_step(1); }
// ZAD's tick on which it does not poll.
int16_t fe_snd_poll_skipped() { return snd_isr_step(0); }

int snd_init_log() {
  snd_log_init();
  return 0;
}
void snd_cmd_log(int command) { snd_log_cmd(command); }
void snd_shutdown_log() { snd_log_shutdown(); }
