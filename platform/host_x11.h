// The host's window on an X server that runs no window manager, where the
// host itself places the window as a window manager would.
#pragma once

struct SDL_Window;

struct HostWindowRect {
  int x, y, w, h;
};

// True when the window lives on an X server where no window manager runs:
// no one else then carries out a change of full screen.
bool host_x11_unmanaged(SDL_Window *window);
// Moves and sizes the window to r at once (raised above the others when
// raise is set) and waits until the server has done it.
void host_x11_place(SDL_Window *window, const HostWindowRect &r, bool raise);
