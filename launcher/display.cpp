// Whether a display can be had: the sockets and servers the toolkit would
// connect to, tried beforehand.
#include "launcher/display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#ifdef K390_LAUNCHER_X11
#include <X11/Xlib.h>
#endif

// Tries the Wayland socket first and the X display after it, so a compositor that doesn't answer
// still leaves X a chance. Both probe connections are closed again before the answer is given.
bool DisplayOpens() {
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    std::string path = wayland;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // A bare name such as wayland-0 is looked up under XDG_RUNTIME_DIR; without that folder the
    // path becomes empty and Wayland is passed over.
    if (path[0] != '/') path = runtime && *runtime ? std::string(runtime) + "/" + path : std::string();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly shorter, so the zeroed address keeps a terminating zero.
    if (!path.empty() && path.size() < sizeof address.sun_path) {
      std::memcpy(address.sun_path, path.c_str(), path.size());
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool open = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
      if (fd >= 0) close(fd);
      if (open) return true;
    }
  }
  const char *x11 = std::getenv("DISPLAY");
  if (!x11 || !*x11) return false;
#ifdef K390_LAUNCHER_X11
  Display *display = XOpenDisplay(x11);
  if (!display) return false;
  XCloseDisplay(display);
#endif
  return true;
}

