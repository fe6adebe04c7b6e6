// Shared helpers of the launcher's window tests: the GUI framework's start,
// a step-by-step driver that runs inside modal loops, xdotool runs and
// lookups of windows by title and of controls by their texts.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/image.h>
#include <wx/toplevel.h>

// Runs steps in order from a timer while the test's modal dialogs run: a
// step returns true when it is done; fail() is called and every dialog ended
// when the whole script is not done within timeoutMs.
class GuiScript {
 public:
  explicit GuiScript(int timeoutMs = 20000);
  ~GuiScript();
  void Step(std::function<bool()> step) { steps_.push_back(std::move(step)); }
  bool Done() const { return next_ >= steps_.size(); }
  bool TimedOut() const { return timedOut_; }

 private:
  struct Impl;
  Impl *impl_;
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  bool timedOut_ = false;
  friend struct Impl;
};

// Starts xdotool with args without waiting, its output into outFile when
// one is named; XdotoolDone says when it ended.
int StartXdotool(const std::vector<std::string> &args, const std::string &outFile = "");
bool XdotoolDone(int pid);
// Clicks the middle of window through xdotool (real pointer events).
int ClickThroughX(wxWindow *window);

// The shown top-level window with this title, or null.
wxTopLevelWindow *ShownWindow(const wxString &title);
// The first button under root whose tool tip (or label) is text.
wxButton *FindButtonByTip(wxWindow *root, const wxString &tip);
wxButton *FindButtonById(wxWindow *root, int id);
// Every static text's label under root, in window order.
std::vector<wxString> StaticTexts(wxWindow *root);
// Writes what window shows on the screen as a PNG in the tests' output
// folder; returns the path ("" when it could not).
std::string SaveScreenshot(wxWindow *window, const char *name);
// The same for a rectangle of the screen.
std::string SaveScreenRect(const wxRect &rect, const char *name);
// What the screen shows in rect, read from the X server on a connection of
// its own at each call (an invalid image when it cannot be read). A screen
// DC of the toolkit's can keep what it read the first time and give it
// again later, whatever the screen has come to show.
wxImage ScreenImage(const wxRect &rect);
