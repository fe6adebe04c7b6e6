// The framework's start for the launcher tests and the shared file helpers.
#include "launcher_env.h"

#include <sys/stat.h>

#include <cstdio>

#include <wx/init.h>

namespace {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(wxInitialize()); }
  void TearDown() override { wxUninitialize(); }
};

// The initializer registers the environment before main, so wxWidgets is up before the first test;
// GoogleTest owns and deletes the object.
[[maybe_unused]] ::testing::Environment *const wxEnvironment =
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

// A file that can't be opened reads as empty, so a log not yet written counts as zero runs.
std::string ReadWholeFile(const std::string &path) {
  std::string bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

bool WriteTextFile(const std::string &path, const std::string &text, bool executable) {
  if (!fx_write_file(path, text.data(), text.size())) return false;
  // Sets the exact mode whatever the umask, and clears the execute bits when a program is
  // rewritten as plain text.
  return chmod(path.c_str(), executable ? 0755 : 0644) == 0;
}
