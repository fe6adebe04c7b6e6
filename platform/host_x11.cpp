// The host's window on an X server that runs no window manager: SDL hands
// a change of full screen to a window manager and takes it as done, so
// there the host moves and sizes the window itself.
#include "platform/host_x11.h"
#include <SDL.h>

#if defined(SDL_VIDEO_DRIVER_X11) && defined(K390_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>

static bool x11_window(SDL_Window *window, Display **d, Window *w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *d = info.info.x11.display;
  *w = info.info.x11.window;
  return *d && *w;
}

// Only a window manager selects the redirection of its children's
// configuration on the root window, and only one client can.
bool host_x11_unmanaged(SDL_Window *window) {
  Display *d;
  Window w;
  XWindowAttributes a, root;
  if (!x11_window(window, &d, &w) || !XGetWindowAttributes(d, w, &a)) return false;
  if (!XGetWindowAttributes(d, a.root, &root)) return false;
  return (root.all_event_masks & SubstructureRedirectMask) == 0;
}

void host_x11_place(SDL_Window *window, const HostWindowRect &r, bool raise) {
  Display *d;
  Window w;
  if (!x11_window(window, &d, &w) || r.w <= 0 || r.h <= 0) return;
  XMoveResizeWindow(d, w, r.x, r.y, unsigned(r.w), unsigned(r.h));
  if (raise) XRaiseWindow(d, w);
  XSync(d, False);
}
#else
bool host_x11_unmanaged(SDL_Window *) { return false; }
void host_x11_place(SDL_Window *, const HostWindowRect &, bool) {}
#endif
