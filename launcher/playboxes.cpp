// Play's message boxes and what keeps them in sight: the windows of the
// screen read through a connection of the launcher's own to the X server.
#include "launcher/playboxes.h"

#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#ifdef K390_LAUNCHER_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

const char *const kTitle = "K-390V Vivid";

// How often the screen is looked at while a box is up, and how many times
// the box is brought back above one window before the launcher leaves
// that window be (a window manager that will not give the box the focus).
constexpr int kLookMs = 100;
constexpr int kTriesPerWindow = 20;

// What the looks have seen of the windows while one box is up: those the
// box was brought above (or tried too often), the tries, and the window it
// was last brought above.
struct Watch {
  std::set<unsigned long> leftBe;
  std::map<unsigned long, int> tries;
  unsigned long covering = 0;
};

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

// A window that goes while it is asked about is an error of that request,
// answered by the call's result.
int IgnoreError(Display *, XErrorEvent *) { return 0; }

}  // namespace

struct PlayBoxes::Screen {
  Display *display = nullptr;
  Window root = 0;
  Atom active = 0, clients = 0, pid = 0, state = 0, fullScreen = 0;
  std::set<Window> before;  // the windows of the screen as Play was pressed
  Window tookFrom = 0;      // the first window whose focus a box took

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
    screen->display = XOpenDisplay(DisplayString(static_cast<Display *>(info.dpy)));
    if (!screen->display) return nullptr;
    Display *d = screen->display;
    screen->root = DefaultRootWindow(d);
    screen->active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    screen->clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
    screen->pid = XInternAtom(d, "_NET_WM_PID", False);
    screen->state = XInternAtom(d, "_NET_WM_STATE", False);
    screen->fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    const Quiet quiet(d);
    for (unsigned long w : screen->Longs(screen->root, screen->clients, XA_WINDOW)) screen->before.insert(w);
    return screen;
  }
  ~Screen() {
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
  bool Ours(Window w) const {
    const std::vector<unsigned long> p = Longs(w, pid, XA_CARDINAL);
    return !p.empty() && p[0] == static_cast<unsigned long>(getpid());
  }
  bool FullScreenOver(Window w, const wxRect &area) const {
    bool full = false;
    for (unsigned long a : Longs(w, state, XA_ATOM)) full = full || a == fullScreen;
    if (!full) return false;
    Window top = 0, child = 0;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, w, &top, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display, w, root, 0, 0, &rx, &ry, &child))
      return false;
    return wxRect(rx, ry, static_cast<int>(width), static_cast<int>(height)).Intersects(area);
  }
  bool Managed(Window w) const {
    for (unsigned long c : Longs(root, clients, XA_WINDOW)) {
      if (c == w) return true;
    }
    return false;
  }
  // An application's request that the window manager raise the window and
  // give it the focus.
  void Activate(Window w) const {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }

  // One look while box is up: a full-screen window opened since the press
  // that took the focus from the launcher, over the launcher's place, gets
  // the box brought above it; once the box has the focus that window is
  // left be, and the player may go back to it.
  void Look(Watch &watch, wxMessageDialog &box, const wxRect &area) {
    const Quiet quiet(display);
    const Window w = Active();
    if (!w) return;
    if (Ours(w)) {
      if (watch.covering) {
        watch.leftBe.insert(watch.covering);
        if (!tookFrom) tookFrom = watch.covering;
        watch.covering = 0;
      }
      return;
    }
    if (before.count(w) || watch.leftBe.count(w) || !FullScreenOver(w, area)) return;
    if (++watch.tries[w] > kTriesPerWindow) {
      watch.leftBe.insert(w);
      return;
    }
    watch.covering = w;
    // The box exists while its modal loop runs, which is when the looks come.
    if (box.GetHandle()) box.Raise();
  }

  // The press is done: the window whose focus a box took has it again,
  // unless the focus has gone elsewhere than to the launcher since.
  void GiveBack() const {
    if (!tookFrom) return;
    const Quiet quiet(display);
    const Window w = Active();
    if (w == tookFrom || (w && !Ours(w)) || !Managed(tookFrom)) return;
    Activate(tookFrom);
  }
};

PlayBoxes::PlayBoxes(wxWindow *parent) : parent_(parent), screen_(Screen::Open()) {}

PlayBoxes::~PlayBoxes() {
  if (screen_) screen_->GiveBack();
}

#else

struct PlayBoxes::Screen {
  void Look(Watch &, wxMessageDialog &, const wxRect &) {}
};

PlayBoxes::PlayBoxes(wxWindow *parent) : parent_(parent) {}

PlayBoxes::~PlayBoxes() = default;

#endif

void PlayBoxes::Show(const wxString &message) {
  // Safety: the box stands above every window, not only above the launcher:
  // Play pressed again while the game of the first press starts shows its
  // box as that game's window opens, and the window would hide it, with the
  // launcher waiting on it, until that game ends. A full-screen window that
  // takes the focus is stacked above even such a box by some window
  // managers (openbox, icewm), so the box is brought back above it.
  wxMessageDialog box(parent_, message, kTitle, wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
  Watch watch;
  Looker looker([this, &watch, &box] { screen_->Look(watch, box, parent_->GetScreenRect()); });
  if (screen_) looker.Start(kLookMs);
  box.ShowModal();
  looker.Stop();
}
