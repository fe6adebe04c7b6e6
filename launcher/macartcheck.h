// The Mac art check: whether the Mac art path (a folder of the four cockpit
// pictures or the Mac release's archive) is usable, with the status line's
// message; an archive is tested by a run of the game program's Mac art test,
// whose answer is kept for the archive's path, size, time and program.
#pragma once
#include <sys/types.h>

#include <functional>

#include <wx/string.h>

constexpr int kMacArtPictureCount = 4;
extern const char *const kMacArtPictures[kMacArtPictureCount];

// The status line's words while a test has not given its answer yet.
extern const char *const kMacArtCheckingMessage;

class MacArtCheck {
 public:
  // The message for the Mac art field (trimmed here) with the Program
  // field's text; empty when the Mac art is usable. Relative paths of both
  // are taken in baseDir, the launcher's own folder when it is empty, as
  // every setting's path is.
  wxString Check(const wxString &macArtText, const wxString &programText);

  // Runs of the game program are allowed only once the dialog is shown and
  // never while the launcher only prints the command line; until then an
  // archive not yet tested answers kMacArtCheckingMessage.
  void AllowRuns(bool allow) { runsAllowed_ = allow; }
  bool Running() const { return running_; }
  // Ends a running test at once (the launcher is closing); its check answers
  // without an answer to keep.
  void Stop() {
    if (running_) stop_ = true;
  }
  // Ends a running test's program at once, for a launcher that ends before
  // the check that waits for it can go on.
  void Kill();

  // Called with true before a test run and with false after it (the busy
  // cursor), and repeatedly during it to keep the launcher's events going.
  std::function<void(bool busy)> onBusy;
  std::function<void()> pump;
  int timeoutMs = 20000;
  wxString baseDir;

 private:
  wxString cacheKey_;
  wxString cacheMessage_;
  bool runsAllowed_ = false;
  bool running_ = false;
  bool stop_ = false;
  pid_t child_ = -1;
};
