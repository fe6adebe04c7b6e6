// The game port joystick, the mouse services and Ctrl-Break handling.
#pragma once
#include <cstdint>

void break_hook_reset();
void break_hook_install();
void break_hook_remove();
void break_isr();
// Called by the timer interrupt: a closed window becomes the abort flag.
void break_check_window();
