// The X server asked directly, through Xlib.
#include "x_screen.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#ifdef K390_HAVE_X11
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#ifdef K390_HAVE_X11

namespace {

// A window that goes while it is asked about is an error of the request,
// answered by its call's result, not the end of the test.
int IgnoreError(Display *, XErrorEvent *) { return 0; }

Display *Open() {
  XSetErrorHandler(IgnoreError);
  return XOpenDisplay(nullptr);
}

// A connection for one question, closed when it goes out of scope. The
// error handler it found is put back then, so that a toolkit in the same
// process (the dialog tests') keeps its own.
struct Connection {
  XErrorHandler before = XSetErrorHandler(IgnoreError);
  Display *display = XOpenDisplay(nullptr);
  ~Connection() {
    if (display) XCloseDisplay(display);
    XSetErrorHandler(before);
  }
};

}  // namespace

bool CanAskTheScreen() { return true; }

KeyboardHeld::KeyboardHeld() {
  Display *d = Open();
  if (!d) return;
  // The window manager may hold the keyboard itself for a moment.
  for (int i = 0; i < 100; i++) {
    if (XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      XSync(d, False);
      display = d;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(d);
}

KeyboardHeld::~KeyboardHeld() { LetGo(); }

void KeyboardHeld::LetGo() {
  if (!display) return;
  Display *d = static_cast<Display *>(display);
  XUngrabKeyboard(d, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  display = nullptr;
}

FullScreenWindow::FullScreenWindow() {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return;
  const Window root = DefaultRootWindow(d);
  const Window w = XCreateSimpleWindow(d, root, 100, 100, 640, 480, 0, 0, 0x405060);
  XStoreName(d, w, "Another program");
  // The state asked for before the window is mapped, as a program that
  // starts in full screen asks for it.
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&full), 1);
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&pid), 1);
  XMapWindow(d, w);
  XSync(d, False);
  display = d;
  window = w;
}

FullScreenWindow::~FullScreenWindow() {
  if (!display) return;
  Display *d = static_cast<Display *>(display);
  XDestroyWindow(d, window);
  XCloseDisplay(d);
}

std::string FullScreenWindow::id() const { return display ? std::to_string(window) : std::string(); }

std::vector<TopWindow> Stacking() {
  std::vector<TopWindow> stack;
  Connection c;
  if (!c.display) return stack;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(c.display, DefaultRootWindow(c.display), &root, &parent, &children, &count)) return stack;
  for (unsigned i = 0; i < count; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(c.display, children[i], &a)) continue;
    TopWindow w;
    w.id = children[i];
    w.x = a.x;
    w.y = a.y;
    w.width = a.width + 2 * a.border_width;
    w.height = a.height + 2 * a.border_width;
    w.shown = a.map_state == IsViewable && a.c_class == InputOutput;
    stack.push_back(w);
  }
  if (children) XFree(children);
  return stack;
}

unsigned long TopOf(const std::string &window) {
  Connection c;
  if (!c.display) return 0;
  const Window rootWindow = DefaultRootWindow(c.display);
  Window w = std::strtoul(window.c_str(), nullptr, 10);
  for (int depth = 0; depth < 16 && w; depth++) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(c.display, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == rootWindow) return w;
    w = parent;
  }
  return 0;
}

std::vector<uint32_t> ScreenPixels(int x, int y, int width, int height) {
  std::vector<uint32_t> pixels;
  Connection c;
  if (!c.display || width <= 0 || height <= 0) return pixels;
  XImage *image = XGetImage(c.display, DefaultRootWindow(c.display), x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int j = 0; j < height; j++) {
    for (int i = 0; i < width; i++) {
      const unsigned long px = XGetPixel(image, i, j);
      pixels.push_back(static_cast<uint32_t>(((px & image->red_mask) >> 16 & 0xFF) << 16 |
                                             ((px & image->green_mask) >> 8 & 0xFF) << 8 |
                                             (px & image->blue_mask & 0xFF)));
    }
  }
  XDestroyImage(image);
  return pixels;
}

#else

bool CanAskTheScreen() { return false; }
FullScreenWindow::FullScreenWindow() {}
FullScreenWindow::~FullScreenWindow() {}
std::string FullScreenWindow::id() const { return ""; }
KeyboardHeld::KeyboardHeld() {}
KeyboardHeld::~KeyboardHeld() {}
void KeyboardHeld::LetGo() {}
std::vector<TopWindow> Stacking() { return {}; }
unsigned long TopOf(const std::string &) { return 0; }
std::vector<uint32_t> ScreenPixels(int, int, int, int) { return {}; }

#endif
