// The launcher window tests' start and helpers: the framework under the X
// server that xvfb-run provides, timers that drive modal loops, xdotool.
#include "gui_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "fixtures/test_dirs.h"
#include "launcher_window/x_screen.h"
#include "support/window_needs.h"

// Brings up the toolkit once, runs the tests inside it, and gives them the means to drive and
// inspect real windows. A script's timer ticks only while an event loop runs, so a test queues its
// steps first and then opens the modal dialog or runs a loop. Steps start xdotool as a child
// process and poll for its end on later ticks, which leaves the loop free to handle the clicks and
// keys sent. Lookups walk the window tree, while screenshots are read back from the X server and
// saved as PNG.
extern char **environ;

struct GuiScript::Impl : wxTimer {
  GuiScript *owner;
  wxLongLong deadline;
  void Notify() override {
    if (owner->Done()) return;
    if (wxGetLocalTimeMillis() > deadline) {
      owner->timedOut_ = true;
      std::fprintf(stderr, "window script: step %zu of %zu not done in time\n", owner->next_ + 1,
                   owner->steps_.size());
      // Moving past the last step makes Done() true, so later ticks do nothing and a loop polling
      // Done() ends; only TimedOut() then tells this from success.
      owner->next_ = owner->steps_.size();
      // End every modal dialog, innermost first, so the test can report.
      for (wxWindow *w : wxTopLevelWindows)
        if (auto *d = dynamic_cast<wxDialog *>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
      return;
    }
    // At most one step runs per tick. One that returns false is called again on the next tick, so
    // whatever it did before returning must bear repeating.
    if (owner->steps_[owner->next_]()) owner->next_++;
  }
};

// The time limit counts from here, not from the first tick. Ticks before any step is queued do
// nothing, as an empty script is already done.
GuiScript::GuiScript(int timeoutMs) : impl_(new Impl) {
  impl_->owner = this;
  impl_->deadline = wxGetLocalTimeMillis() + timeoutMs;
  impl_->Start(30);
}

GuiScript::~GuiScript() {
  impl_->Stop();
  delete impl_;
}

int StartXdotool(const std::vector<std::string> &args, const std::string &outFile) {
  // The pointers borrow the strings in args, which outlive the spawn call; the list must end in a
  // null.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("xdotool"));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is standard output. Truncating means a repeated search leaves only its latest
  // result in the file.
  if (!outFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

bool XdotoolDone(int pid) {
  // A failed start (-1) counts as ended, so a step waiting on it goes on instead of hanging until
  // the time limit.
  if (pid <= 0) return true;
  int status = 0;
  const pid_t got = waitpid(pid, &status, WNOHANG);
  // A run already reaped by an earlier call is done too.
  return got == pid || (got < 0 && errno == ECHILD);
}

int ClickThroughX(wxWindow *window) {
  const wxRect r = window->GetScreenRect();
  const wxPoint c(r.x + r.width / 2, r.y + r.height / 2);
  return StartXdotool({"mousemove", "--sync", std::to_string(c.x), std::to_string(c.y), "click", "1"});
}

wxTopLevelWindow *ShownWindow(const wxString &title) {
  for (wxWindow *w : wxTopLevelWindows) {
    auto *t = dynamic_cast<wxTopLevelWindow *>(w);
    if (t && t->IsShown() && t->GetTitle() == title) return t;
  }
  return nullptr;
}

namespace {
template <typename F>
void Walk(wxWindow *w, const F &f) {
  f(w);
  for (wxWindow *c : w->GetChildren()) Walk(c, f);
}
}  // namespace

wxButton *FindButtonByTip(wxWindow *root, const wxString &tip) {
  wxButton *found = nullptr;
  // The walk visits a parent before its children and isn't cut short, so the check on found keeps
  // the first match. Labels are compared with their mnemonic mark, as in "&Play".
  Walk(root, [&](wxWindow *w) {
    auto *b = dynamic_cast<wxButton *>(w);
    if (!found && b && (b->GetToolTipText() == tip || b->GetLabel() == tip)) found = b;
  });
  return found;
}

wxButton *FindButtonById(wxWindow *root, int id) {
  wxButton *found = nullptr;
  Walk(root, [&](wxWindow *w) {
    auto *b = dynamic_cast<wxButton *>(w);
    if (!found && b && b->GetId() == id) found = b;
  });
  return found;
}

std::vector<wxString> StaticTexts(wxWindow *root) {
  std::vector<wxString> texts;
  Walk(root, [&](wxWindow *w) {
    if (auto *s = dynamic_cast<wxStaticText *>(w)) texts.push_back(s->GetLabel());
  });
  return texts;
}

wxImage ScreenImage(const wxRect &r) {
  wxImage image;
  const std::vector<uint32_t> pixels = ScreenPixels(r.x, r.y, r.width, r.height);
  if (pixels.empty()) return image;
  image.Create(r.width, r.height, false);
  unsigned char *rgb = image.GetData();
  // Pixels are packed with red in bits 16 to 23, so 0x123456 becomes the bytes 0x12, 0x34, 0x56.
  // The buffer holds exactly width * height of them.
  for (uint32_t p : pixels) {
    *rgb++ = static_cast<unsigned char>(p >> 16);
    *rgb++ = static_cast<unsigned char>(p >> 8);
    *rgb++ = static_cast<unsigned char>(p);
  }
  return image;
}

std::string SaveScreenRect(const wxRect &r, const char *name) {
  // Chosen at the first call and kept, so one run's pictures share a folder.
  static std::string folder;
  if (folder.empty()) {
    const char *env = std::getenv("K390_TEST_OUTPUT_DIR");
    folder = env && *env ? env : fx_temp_dir("launcher-shots");
    wxFileName::Mkdir(wxString::FromUTF8(folder), 0755, wxPATH_MKDIR_FULL);
  }
  const wxImage shot = ScreenImage(r);
  const std::string path = folder + "/" + name + ".png";
  if (!shot.IsOk() || !shot.SaveFile(path, wxBITMAP_TYPE_PNG)) return "";
  std::printf("screenshot: %s\n", path.c_str());
  return path;
}

std::string SaveScreenshot(wxWindow *window, const char *name) {
  // Pending repaints are carried out first, as the picture comes from the screen and not from the
  // window.
  window->Update();
  return SaveScreenRect(window->GetScreenRect(), name);
}

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    // A run that checked nothing is skipped on a developer's machine and
    // fails in CI.
    if (k390_in_ci()) {
      std::fprintf(stderr, "cannot run in CI: no X display (run it under xvfb-run)\n");
      return 1;
    }
    std::printf("no display: the launcher's window tests are skipped\n");
    return 77;
  }
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the GUI framework did not start\n");
    return 1;
  }
  // Saving a PNG needs its handler registered.
  wxInitAllImageHandlers();
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
