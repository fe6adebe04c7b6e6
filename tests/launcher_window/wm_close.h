// Asks a top-level window to close as a desktop does.
#pragma once
#include <functional>
#include <string>

enum class CloseVia {
  WindowManager,  // _NET_CLOSE_WINDOW to the root: the window manager closes it, as a task bar asks
  DeleteMessage,  // WM_PROTOCOLS with WM_DELETE_WINDOW: what the window manager sends for Alt+F4
};

// Whether this build can send the requests (it was built with Xlib).
bool CanAskToClose();
// Sends the request for window (its X id in decimal, as xdotool prints it)
// while the keyboard is grabbed, as a window manager grabs it while its
// close key is down: the window loses the focus before the request and gets
// it back when the key is let go, once letGo() is true (polled, at most 5 s).
// False when the display could not be opened.
bool AskToClose(const std::string &window, CloseVia via, const std::function<bool()> &letGo);
