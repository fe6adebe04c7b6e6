// The X server as the window tests see it from outside the game: a window's
// place by its title, the screen's pixels, and a bare server of a given size
// with no window manager on it.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace x_screen {
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

inline std::string to_text(const Rect &r) {
  return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

// The window titled name (searched below w, a window manager's frames
// included), its place in root coordinates.
inline bool find_window(Display *d, Window w, const char *name, Rect *out) {
  char *title = nullptr;
  bool match = XFetchName(d, w, &title) && title && std::strcmp(title, name) == 0;
  if (title) XFree(title);
  XWindowAttributes a;
  if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
    Window child;
    XTranslateCoordinates(d, w, a.root, 0, 0, &out->x, &out->y, &child);
    out->w = a.width;
    out->h = a.height;
    return true;
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; i++) found = find_window(d, kids[i], name, out);
  if (kids) XFree(kids);
  return found;
}

// The whole screen as XRGB pixels.
inline std::vector<uint32_t> grab(Display *d, int *w, int *h) {
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  *w = a.width;
  *h = a.height;
  std::vector<uint32_t> px(size_t(a.width) * size_t(a.height));
  XImage *im = XGetImage(d, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!im) return {};
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) px[size_t(y) * size_t(a.width) + size_t(x)] = uint32_t(XGetPixel(im, x, y)) & 0xFFFFFF;
  XDestroyImage(im);
  return px;
}

// An Xvfb of its own, on a display number the server picks, with no window
// manager: started by start, ended with the object.
class BareServer {
 public:
  bool start(int w, int h) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24", fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    // The server writes its display number once it takes connections.
    char buf[16] = {};
    size_t got = 0;
    while (got < sizeof buf - 1) {
      ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0 || std::memchr(buf, '\n', got + size_t(n))) {
        got += n > 0 ? size_t(n) : 0;
        break;
      }
      got += size_t(n);
    }
    close(fds[0]);
    if (!got || buf[0] < '0' || buf[0] > '9') return false;
    display_ = ":" + std::to_string(std::atoi(buf));
    return true;
  }
  const std::string &display() const { return display_; }
  ~BareServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};
}  // namespace x_screen
