// RELAY: the small program the chain runs between the big ones. It blanks
// the screen and ends with 1; the tail names the next program, which
// nothing acts on.
#include "shell/front.h"
#include "drivers/pixdrive.h"
#include "platform/input.h"
#include "platform/prog.h"

constexpr int RELAY_GO_ON = 1;

int relay_main(const char *) {
  break_hook_install();
  screen_off();
  break_hook_remove();
  exit_fn(RELAY_GO_ON);
}

int32_t atol_fn(const char *text) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The original summed in 32 bits and let an overflow wrap.
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + uint32_t(*p++ - '0');
  if (negative) v = 0u - v;
  return int32_t(v);
}

int32_t atoi_fn(const char *text) { return atol_fn(text); }
