// The close requests of a desktop, sent through Xlib as a window manager or
// a task bar sends them.
#include "wm_close.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef K390_HAVE_X11
#include <X11/Xlib.h>
#endif

#ifdef K390_HAVE_X11

bool CanAskToClose() { return true; }

bool AskToClose(const std::string &window, CloseVia via, const std::function<bool()> &letGo) {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window target = std::strtoul(window.c_str(), nullptr, 10);
  const Window root = DefaultRootWindow(display);
  const bool grabbed = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.format = 32;
  if (via == CloseVia::WindowManager) {
    // The window manager answers it as it answers its own close: it sends
    // the window WM_DELETE_WINDOW (source 2: a pager or task bar).
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, target, False, NoEventMask, &event);
  }
  XSync(display, False);
  for (int i = 0; i < 500 && !letGo(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (grabbed) XUngrabKeyboard(display, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

#else

bool CanAskToClose() { return false; }

bool AskToClose(const std::string &, CloseVia, const std::function<bool()> &) { return false; }

#endif
