// The game and logo sound drivers: loading and binding, the command table,
// the poll with the engine drone, the timer step's fast mode, and the logo
// driver's commands and clock.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "fake_platform.h"
#include "fixtures/fmdrvr_image.h"
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/host.h"
#include "platform/timer.h"

// Stand-ins for the runner's auxiliary timer routine and tick count until
// the runner is linked; its own definitions replace them.
__attribute__((weak)) uint32_t timer_ticks;
static TimerHook snd_test_aux;
__attribute__((weak)) void timer_set_aux(TimerHook fn) { snd_test_aux = fn; }
