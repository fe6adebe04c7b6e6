// The Mac art check as the launcher dialog calls it: no run of the game
// program before an event loop runs (while the dialog is built, or in a
// print run), a run once one does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <wx/evtloop.h>

#include "fixtures/test_dirs.h"
#include "launcher/launcher_parts.h"
#include "launcher/macartcheck.h"

namespace {

bool WriteExecutable(const std::string &path, const std::string &text) {
  return fx_write_file(path, text.data(), text.size()) && chmod(path.c_str(), 0755) == 0;
}

TEST(MacArtUi, TheGameProgramRunsOnlyFromARunningEventLoop) {
  const std::string root = fx_temp_dir("macartui");
  ASSERT_FALSE(root.empty());
  const std::string log = root + "/runs.log", prog = root + "/game", sit = root + "/art.sit";
  ASSERT_TRUE(WriteExecutable(prog, "#!/bin/sh\necho run >> '" + log + "'\nexit 0\n"));
  ASSERT_TRUE(fx_write_file(sit, "SIT!", 4));
  ASSERT_EQ(wxEventLoopBase::GetActive(), nullptr);
  EXPECT_EQ(CheckMacArt(wxString::FromUTF8(sit), wxString::FromUTF8(prog)), kMacArtCheckingMessage);
  EXPECT_FALSE(wxFileExists(wxString::FromUTF8(log)));
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    EXPECT_EQ(CheckMacArt(wxString::FromUTF8(sit), wxString::FromUTF8(prog)), "");
  }
  EXPECT_TRUE(wxFileExists(wxString::FromUTF8(log)));
  fx_remove_tree(root);
}

}  // namespace
