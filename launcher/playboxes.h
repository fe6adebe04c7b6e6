// The message boxes of Play (a save that failed, a start that failed), which
// the window of a game the launcher started must not hide, whenever it opens.
#pragma once
#include <memory>

#include <wx/string.h>

class wxWindow;

// The presses of Play of one dialog. A box that a press shows stands above
// every window of the games that Play started (told by their process, not
// by when they opened), with the focus, whenever such a window opens or
// takes the focus: before the press, during it or while the box is up. A
// game's window that had the focus at the press, or took it during the
// press, has it again once the press is done. Windows of other programs
// keep the focus they take.
class PlayBoxes {
 public:
  explicit PlayBoxes(wxWindow *parent);
  ~PlayBoxes();
  PlayBoxes(const PlayBoxes &) = delete;
  PlayBoxes &operator=(const PlayBoxes &) = delete;

  // A press begins: the window that has the focus is noted, and every
  // window that takes it from now until End.
  void Begin();
  // Modal over the parent, titled as the launcher, with OK and the error
  // icon; returns when it is answered.
  void Show(const wxString &message);
  // The press is done: when it showed a box and started no game (whose
  // window takes the focus itself), the focus goes back to the game's
  // window that had it, unless the player has gone to another program's
  // window meanwhile.
  void End(bool started);

 private:
  struct Screen;
  wxWindow *parent_;
  // Null where the screen cannot be asked (no X display): the boxes are
  // then only kept above other windows.
  std::unique_ptr<Screen> screen_;
};
