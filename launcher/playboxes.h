// The message boxes of Play (a save that failed, a start that failed), which
// a game's full-screen window opening meanwhile must not hide.
#pragma once
#include <memory>

#include <wx/string.h>

class wxWindow;

// One press of Play. It notes the windows on the screen as it begins; each
// box it shows stands above every window, and is brought back, with the
// focus, above a full-screen window opened since the press (the game of an
// earlier press, still starting) that took the focus from it. That window
// has the focus again once the press is done.
class PlayBoxes {
 public:
  explicit PlayBoxes(wxWindow *parent);
  ~PlayBoxes();
  PlayBoxes(const PlayBoxes &) = delete;
  PlayBoxes &operator=(const PlayBoxes &) = delete;

  // Modal over the parent, titled as the launcher, with OK and the error
  // icon; returns when it is answered.
  void Show(const wxString &message);

 private:
  struct Screen;
  wxWindow *parent_;
  // Null where the screen cannot be asked (no X display): the boxes are
  // then only kept above other windows.
  std::unique_ptr<Screen> screen_;
};
