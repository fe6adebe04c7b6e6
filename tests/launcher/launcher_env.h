// Shared helpers of the launcher tests: a fresh settings folder per test and
// small file writers.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "fixtures/test_dirs.h"
#include "launcher/settings.h"

// Each test reads and writes settings.ini in its own temporary folder.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("launcher");
    ASSERT_FALSE(root.empty());
    dir = root + "/settings";
    UseSettingsDir(dir);
  }
  void TearDown() override {
    ReleaseSettings();
    SetSettingsDirOverride("");
    fx_remove_tree(root);
  }
  void UseSettingsDir(const std::string &d) {
    ReleaseSettings();
    SetSettingsDirOverride(wxString::FromUTF8(d));
  }
  // Forgets the object in memory, so the next read comes from the file.
  void Reopen() { ReleaseSettings(); }
  std::string IniPath() const { return dir + "/settings.ini"; }
  bool WriteIni(const std::string &text) {
    SettingsDir();  // makes the folder
    return fx_write_file(IniPath(), text.data(), text.size());
  }
  std::string root, dir;
};

std::string ReadWholeFile(const std::string &path);
bool WriteTextFile(const std::string &path, const std::string &text, bool executable = false);
