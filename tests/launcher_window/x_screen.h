// What the launcher's window tests ask of the X server itself: the keyboard
// held while a window opens, the top-level windows in their stacking order,
// and the colours on the screen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Whether this build can ask (it was built with Xlib).
bool CanAskTheScreen();

// Holds the keyboard of the whole screen while it lives, as a window manager
// holds it while a key of its own is down or another program may: a window
// that opens meanwhile is shown but not made active until it is let go.
class KeyboardHeld {
 public:
  KeyboardHeld();
  ~KeyboardHeld();
  KeyboardHeld(const KeyboardHeld &) = delete;
  KeyboardHeld &operator=(const KeyboardHeld &) = delete;
  bool held() const { return display != nullptr; }
  void LetGo();

 private:
  void *display = nullptr;
};

// A full-screen window of a program other than the launcher and its games
// (the test's own process), shown while it lives.
class FullScreenWindow {
 public:
  FullScreenWindow();
  ~FullScreenWindow();
  FullScreenWindow(const FullScreenWindow &) = delete;
  FullScreenWindow &operator=(const FullScreenWindow &) = delete;
  // Its X id in decimal, as xdotool prints it; empty when it could not be made.
  std::string id() const;

 private:
  void *display = nullptr;
  unsigned long window = 0;
};

// A child of the root window: a window manager's frame around a window, or
// a window of its own.
struct TopWindow {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool shown = false;  // mapped, with all its ancestors, and drawn (not input only)
};
// The root's children from the bottom of the stack to its top.
std::vector<TopWindow> Stacking();
// The root's child that holds window (its X id in decimal, as xdotool
// prints it): the frame a window manager put around it, or the window
// itself; 0 when there is none.
unsigned long TopOf(const std::string &window);
// The colour (0xRRGGBB) of every pixel of the rectangle of the screen, row
// by row; empty when it cannot be read.
std::vector<uint32_t> ScreenPixels(int x, int y, int width, int height);
