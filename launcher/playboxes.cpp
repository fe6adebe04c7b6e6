// Play's message boxes and what keeps them in sight: the windows of the
// screen read through connections of the launcher's own to the X server,
// one of them on a thread that notes each change of the focus as it comes.
#include "launcher/playboxes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#ifdef K390_LAUNCHER_X11
#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "launcher/launch.h"
#endif

namespace {

const char *const kTitle = "K-390V Vivid";

// How often the screen is looked at while a box is up, and after the press
// while the focus goes back to the game.
constexpr int kLookMs = 50;

class Looker : public wxTimer {
 public:
  explicit Looker(std::function<void()> look) : look_(std::move(look)) {}
  void Notify() override { look_(); }

 private:
  std::function<void()> look_;
};

}  // namespace

#ifdef K390_LAUNCHER_X11

namespace {

// How many times one box is brought above a game's window before the
// launcher leaves it to the window manager (one that will not give the box
// the focus, or keeps the game's window above it): two seconds of looks.
constexpr int kRaisesPerBox = 40;
// A game's window that had the focus this long before the press began had
// it at the press: the press is the player's key or click, which the
// launcher takes some time after it came, the more so on a busy machine.
constexpr auto kPressSlack = std::chrono::seconds(1);
// After the press, the game's window is given the focus until it has kept
// it for kSteadyLooks looks in a row, for kGiveBackLooks looks at most (the
// window manager may hand the focus to the launcher's dialog as the last
// box goes, after the launcher asked for the game's window).
constexpr int kSteadyLooks = 3;
constexpr int kGiveBackLooks = 40;

using Clock = std::chrono::steady_clock;

// A window that goes while it is asked about is an error of that request,
// answered by the call's result.
int IgnoreError(Display *, XErrorEvent *) { return 0; }

// The X window of a toolkit window that is shown: GTK's own functions, in
// the libraries that the toolkit's GUI library brought into the process
// (their headers are not needed for two calls).
Window XidOf(wxWindow &window) {
  using WidgetWindow = void *(*)(void *);
  using WindowXid = unsigned long (*)(void *);
  static const auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto windowXid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  void *widget = window.GetHandle();
  if (!widget || !widgetWindow || !windowXid) return 0;
  void *gdkWindow = widgetWindow(widget);
  return gdkWindow ? windowXid(gdkWindow) : 0;
}

// The windows that take the focus, noted as they take it by a thread on a
// connection of its own. The looks alone would miss a game's window that
// had the focus for a few tenths of a second: the GUI thread builds a
// press's box meanwhile, and on a busy machine it waits its turn. The
// thread asks only the root window, so no request of its can fail (the
// handler of Xlib's errors is the whole process's).
class FocusLog {
 public:
  FocusLog() = default;
  FocusLog(const FocusLog &) = delete;
  FocusLog &operator=(const FocusLog &) = delete;
  ~FocusLog() { Stop(); }

  // False where the thread or its connection cannot be had.
  bool Start(const char *displayName) {
    display_ = XOpenDisplay(displayName);
    if (!display_) return false;
    if (pipe2(wake_, O_CLOEXEC) != 0) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    active_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    XSync(display_, False);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error &) {
      Close();
      return false;
    }
    return true;
  }

  // The windows that took the focus since the time given, oldest first.
  std::vector<Window> Since(Clock::time_point from) {
    std::vector<Window> windows;
    const std::lock_guard<std::mutex> hold(lock_);
    for (const auto &[at, window] : seen_) {
      if (at >= from) windows.push_back(window);
    }
    return windows;
  }

 private:
  static constexpr size_t kKept = 64;

  void Run() {
    const int fd = ConnectionNumber(display_);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == active_) Note(Active());
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
    }
  }
  Window Active() const {
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), active_, 0, 1, False, XA_WINDOW, &got, &format,
                           &count, &after, &data) == Success &&
        data) {
      if (got == XA_WINDOW && format == 32 && count == 1) w = *reinterpret_cast<const unsigned long *>(data);
      XFree(data);
    }
    return w;
  }
  void Note(Window w) {
    const std::lock_guard<std::mutex> hold(lock_);
    seen_.emplace_back(Clock::now(), w);
    if (seen_.size() > kKept) seen_.pop_front();
  }
  void Stop() {
    if (thread_.joinable()) {
      [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1);
      thread_.join();
    }
    Close();
  }
  void Close() {
    if (!display_) return;
    close(wake_[0]);
    close(wake_[1]);
    XCloseDisplay(display_);
    display_ = nullptr;
  }

  Display *display_ = nullptr;
  Atom active_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex lock_;
  std::deque<std::pair<Clock::time_point, Window>> seen_;
};

}  // namespace

struct PlayBoxes::Screen {
  Display *display = nullptr;
  Display *toolkit = nullptr;  // the toolkit's own connection
  Window root = 0;
  Atom active = 0, clients = 0, pid = 0;
  FocusLog log;
  Clock::time_point pressFrom;
  std::map<Window, bool> games;  // the windows asked about in this press: a game's or not
  Window gameFocus = 0;          // the game's window that had the focus at the press or took it since
  int raises = 0;                // of the box that is up
  bool shown = false;            // a box of this press's has been shown
  int giveBackLooks = 0, steady = 0;
  Looker giveBack{[this] { GiveBackLook(); }};

  // Errors of the calls it spans are answered by their results. The handler
  // of Xlib's errors is the process's, not the connection's: outside these
  // calls it is the toolkit's, which ends the program on an error it did
  // not expect.
  class Quiet {
   public:
    explicit Quiet(Display *d) : display_(d), before_(XSetErrorHandler(IgnoreError)) {}
    ~Quiet() {
      XSync(display_, False);
      XSetErrorHandler(before_);
    }

   private:
    Display *display_;
    XErrorHandler before_;
  };

  static std::unique_ptr<Screen> Open() {
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type != wxDisplayX11 || !info.dpy) return nullptr;
    auto screen = std::make_unique<Screen>();
    screen->toolkit = static_cast<Display *>(info.dpy);
    const char *name = DisplayString(screen->toolkit);
    screen->display = XOpenDisplay(name);
    if (!screen->display) return nullptr;
    Display *d = screen->display;
    screen->root = DefaultRootWindow(d);
    screen->active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    screen->clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
    screen->pid = XInternAtom(d, "_NET_WM_PID", False);
    // Without the thread the looks alone see the focus.
    screen->log.Start(name);
    return screen;
  }
  ~Screen() {
    giveBack.Stop();
    if (display) XCloseDisplay(display);
  }

  std::vector<unsigned long> Longs(Window w, Atom property, Atom type) const {
    std::vector<unsigned long> values;
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, w, property, 0, 4096, False, type, &got, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (got == type && format == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        values.assign(items, items + count);
      }
      XFree(data);
    }
    return values;
  }
  Window Active() const {
    const std::vector<unsigned long> w = Longs(root, active, XA_WINDOW);
    return w.empty() ? 0 : w[0];
  }
  pid_t PidOf(Window w) const {
    const std::vector<unsigned long> p = Longs(w, pid, XA_CARDINAL);
    return p.empty() ? 0 : static_cast<pid_t>(p[0]);
  }
  bool Ours(Window w) const { return PidOf(w) == getpid(); }
  // A window of a game that Play started, told by its process.
  bool Game(Window w) {
    if (!w) return false;
    const auto known = games.find(w);
    if (known != games.end()) return known->second;
    return games[w] = IsGameProcess(PidOf(w));
  }
  bool Shown(Window w) const {
    XWindowAttributes attrs;
    return XGetWindowAttributes(display, w, &attrs) && attrs.map_state == IsViewable;
  }
  bool Managed(Window w) const {
    for (unsigned long c : Longs(root, clients, XA_WINDOW)) {
      if (c == w) return true;
    }
    return false;
  }
  // The shown windows of the games.
  std::vector<Window> GameWindows() {
    std::vector<Window> windows;
    for (unsigned long c : Longs(root, clients, XA_WINDOW)) {
      if (Game(c) && Shown(c)) windows.push_back(c);
    }
    return windows;
  }
  // The root's child that holds w: the frame a window manager put around
  // it, or w itself; 0 when it has gone.
  Window Frame(Window w) const {
    for (;;) {
      Window rootOf = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display, w, &rootOf, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root || !parent) return w;
      w = parent;
    }
  }
  wxRect RectOf(Window frame) const {
    Window rootOf = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, frame, &rootOf, &x, &y, &width, &height, &border, &depth)) return wxRect();
    return wxRect(x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border));
  }
  // Whether a shown window of a game lies over the box in the X server's
  // stacking order, which a window manager's own list may not follow
  // (fluxbox keeps a full-screen window in a layer above a box that its
  // list puts last).
  bool Covered(Window box) {
    const Window boxFrame = Frame(box);
    std::set<Window> gameFrames;
    for (Window g : GameWindows()) gameFrames.insert(Frame(g));
    if (!boxFrame || gameFrames.empty()) return false;
    const wxRect boxRect = RectOf(boxFrame);
    Window rootOf = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootOf, &parent, &children, &count)) return false;
    bool above = false, covered = false;
    for (unsigned i = 0; i < count; i++) {
      if (children[i] == boxFrame) above = true;
      else if (above && gameFrames.count(children[i]) && RectOf(children[i]).Intersects(boxRect)) covered = true;
    }
    if (children) XFree(children);
    return covered;
  }
  // The request that the window manager raise the window and give it the
  // focus, as a pager or task bar makes it on the player's behalf.
  void Activate(Window w) const {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  // The game's window that last had the focus since the press began, if
  // one had.
  void NoteGameFocus() {
    for (Window w : log.Since(pressFrom)) {
      if (Game(w)) gameFocus = w;
    }
    const Window w = Active();
    if (Game(w)) gameFocus = w;
  }

  void Begin() {
    giveBack.Stop();
    const Quiet quiet(display);
    games.clear();
    gameFocus = 0;
    shown = false;
    pressFrom = Clock::now() - kPressSlack;
    NoteGameFocus();
  }

  // One look while a box is up. A game's window that has the focus gets
  // the box brought above it, and so does one that lies over the box or
  // stands beside it while the focus is the launcher's or no one's. A
  // window of another program that has the focus keeps it.
  void Look(wxMessageDialog &box) {
    const Quiet quiet(display);
    NoteGameFocus();
    const Window boxWindow = XidOf(box);
    if (!boxWindow || raises >= kRaisesPerBox) return;
    const Window w = Active();
    if (!Game(w)) {
      if (w && !Ours(w)) return;
      if (w == boxWindow ? !Covered(boxWindow) : GameWindows().empty()) return;
    }
    raises++;
    box.Raise();
    Activate(boxWindow);
  }

  // The press is done: the game's window that had the focus gets it back
  // from the box that took it, unless the focus has gone to another
  // program's window.
  void End(bool started) {
    if (!shown || started) return;
    {
      const Quiet quiet(display);
      NoteGameFocus();
    }
    if (!gameFocus) return;
    // The last box goes before the game's window is asked for: the window
    // manager then hands the focus on as that box leaves before it reads
    // the request.
    XFlush(toolkit);
    giveBackLooks = steady = 0;
    GiveBackLook();
    giveBack.Start(kLookMs);
  }
  void GiveBackLook() {
    const Quiet quiet(display);
    const Window w = Active();
    if (w == gameFocus) {
      if (++steady >= kSteadyLooks) giveBack.Stop();
      return;
    }
    steady = 0;
    if (++giveBackLooks > kGiveBackLooks || (w && !Ours(w)) || !Managed(gameFocus) || !Shown(gameFocus)) {
      giveBack.Stop();
      return;
    }
    Activate(gameFocus);
  }
};

PlayBoxes::PlayBoxes(wxWindow *parent) : parent_(parent) {}

PlayBoxes::~PlayBoxes() = default;

void PlayBoxes::Begin() {
  // The screen is asked from the first press on: before it no game of
  // Play's can be running.
  if (!screen_) screen_ = Screen::Open();
  if (screen_) screen_->Begin();
}

void PlayBoxes::End(bool started) {
  if (screen_) screen_->End(started);
}

void PlayBoxes::Show(const wxString &message) {
  // Safety: the box stands above every window, not only above the launcher:
  // Play pressed again while the game of the first press starts shows its
  // box as that game's window opens, and the window would hide it, with the
  // launcher waiting on it, until that game ends. A full-screen window is
  // stacked above even a box kept on top by some window managers (openbox,
  // icewm and fluxbox, the last whatever has the focus), so the box is
  // brought back above a game's window while it is up.
  wxMessageDialog box(parent_, message, kTitle, wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
  Looker looker([this, &box] { screen_->Look(box); });
  if (screen_) {
    screen_->raises = 0;
    screen_->shown = true;
    looker.Start(kLookMs);
  }
  box.ShowModal();
  looker.Stop();
}

#else

struct PlayBoxes::Screen {};

PlayBoxes::PlayBoxes(wxWindow *parent) : parent_(parent) {}

PlayBoxes::~PlayBoxes() = default;

void PlayBoxes::Begin() {}

void PlayBoxes::End(bool) {}

void PlayBoxes::Show(const wxString &message) {
  wxMessageDialog box(parent_, message, kTitle, wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
  box.ShowModal();
}

#endif
