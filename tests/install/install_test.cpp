// `cmake --install` of this build into temporary folders, as a user or a
// packager runs it: the three programs side by side in bin/, the launcher's
// desktop entry naming the installed launcher, its icons, and the installed
// launcher finding the installed game beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "window/png_read.h"

namespace {

// The component every install rule belongs to; an install of it alone
// writes its manifest under its own name, so the test never replaces the
// manifest of the user's own install in the build folder.
constexpr const char *kComponent = "k390";
const std::string kBuildDir = K390_BUILD_DIR;

FxRun install(const std::string &prefix, const std::string &destdir) {
  std::vector<std::pair<const char *, const char *>> env;
  if (!destdir.empty()) env.push_back({"DESTDIR", destdir.c_str()});
  const FxRun r =
      fx_run_program(K390_CMAKE_COMMAND, {"--install", kBuildDir, "--prefix", prefix, "--component", kComponent}, 240,
                     std::string(), env);
  std::remove((kBuildDir + "/install_manifest_" + kComponent + ".txt").c_str());
  return r;
}

bool executable_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> entry_keys(const std::string &text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  bool group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') group = line == "[Desktop Entry]";
    const size_t eq = line.find('=');
    if (group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// Runs of white space as one space: CMake wraps its messages.
std::string squashed(const std::string &text) {
  std::string out;
  for (char ch : text) {
    const bool space = ch == ' ' || ch == '\n' || ch == '\t';
    if (!space) out.push_back(ch);
    else if (!out.empty() && out.back() != ' ') out.push_back(' ');
  }
  return out;
}

bool have_tool(const char *name) { return std::system(("command -v " + std::string(name) + " >/dev/null").c_str()) == 0; }

// Cells of the launcher's 16 x 16 picture and their colours, as the
// picture's rows and colour table give them: the five stars, the canopy,
// the body, the sky above and below row 8.
struct Cell {
  int row, column;
  uint32_t rgb;
};
const Cell kCells[] = {
    {0, 0, 0xC8D4F0},  {3, 11, 0xC8D4F0}, {12, 15, 0xC8D4F0}, {13, 9, 0xC8D4F0}, {14, 3, 0xC8D4F0},
    {4, 7, 0x7088A8},  {4, 8, 0x7088A8},  {8, 1, 0x3A4048},   {12, 7, 0x3A4048},  {0, 1, 0x0B1530},
    {8, 15, 0x0B1530}, {9, 0, 0x142448},  {15, 15, 0x142448},
};

// Each install puts the same tree under its root; with DESTDIR the root is
// the staging folder and the prefix, and what the files name is the prefix
// alone.
TEST(Install, PutsTheProgramsTheEntryAndTheIconsUnderThePrefix) {
  const std::string tmp = fx_temp_dir("install");
  ASSERT_FALSE(tmp.empty());
  struct Case {
    const char *name;
    std::string prefix, destdir;
  };
  const Case cases[] = {
      {"a prefix", tmp + "/home prefix", ""},
      {"a staging folder", "/opt/k390-vivid", tmp + "/stage"},
  };
  const bool validator = have_tool("desktop-file-validate");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const FxRun r = install(c.prefix, c.destdir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string root = c.destdir + c.prefix, bin = root + "/" K390_INSTALL_BINDIR;
    for (const char *program : {"k390-vivid", "k390-mac-art"}) EXPECT_TRUE(executable_file(bin + "/" + program)) << program;
#ifdef K390_LAUNCHER_BIN
    EXPECT_TRUE(executable_file(bin + "/k390-vivid-launcher"));
    const std::string share = root + "/" K390_INSTALL_DATADIR, entry_path = share + "/applications/k390-vivid-launcher.desktop";
    std::map<std::string, std::string> keys = entry_keys(fx_read_file(entry_path));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Exec"], "\"" + c.prefix + "/" K390_INSTALL_BINDIR "/k390-vivid-launcher\"");
    EXPECT_EQ(keys["Icon"], "k390-vivid-launcher");
    EXPECT_FALSE(keys["Name"].empty());
    if (validator) {
      const FxRun v = fx_run_program("/bin/sh", {"-c", "desktop-file-validate \"$0\" 2>&1", entry_path}, 60);
      EXPECT_EQ(v.code, 0) << v.out;
      EXPECT_EQ(v.out, "");
    }
    for (int size : {16, 24, 32, 48, 64, 256}) {
      const std::string dim = std::to_string(size) + "x" + std::to_string(size);
      SCOPED_TRACE(dim);
      int w = 0, h = 0;
      std::vector<uint32_t> px;
      ASSERT_TRUE(png_read::read_png(share + "/icons/hicolor/" + dim + "/apps/k390-vivid-launcher.png", &w, &h, &px));
      ASSERT_EQ(w, size);
      ASSERT_EQ(h, size);
      for (const Cell &cell : kCells) {
        // The pixel under the cell's centre.
        const int y = (2 * cell.row + 1) * size / 32, x = (2 * cell.column + 1) * size / 32;
        EXPECT_EQ(px[size_t(y) * size_t(size) + size_t(x)], cell.rgb) << "cell " << cell.row << "," << cell.column;
      }
    }
    // The installed launcher's Program default: the game beside it.
    const std::string settings = tmp + "/settings", command = tmp + "/command.txt";
    ASSERT_EQ(mkdir(settings.c_str(), 0700), 0);
    const FxRun p = fx_run_program((bin + "/k390-vivid-launcher").c_str(),
                                   {"--settings-dir", settings, "--print-command", command}, 60);
    EXPECT_EQ(p.code, 0) << p.err;
    const std::string printed = fx_read_file(command);
    EXPECT_EQ(printed.substr(0, printed.find('\n')), bin + "/k390-vivid");
    fx_remove_tree(settings);
    std::remove(command.c_str());
#endif
  }
  fx_remove_tree(tmp);
  if (!validator) GTEST_SKIP() << "desktop-file-validate missing (setup.sh installs desktop-file-utils): the entry's format went unchecked";
}

#ifdef K390_LAUNCHER_BIN
// A prefix whose path the entry's Exec cannot name as it is stops the
// install with a message that says so, and writes no entry.
TEST(Install, RefusesAPrefixTheDesktopEntryCannotName) {
  const std::string tmp = fx_temp_dir("install-refused");
  ASSERT_FALSE(tmp.empty());
  const std::string prefix = tmp + "/price$5";
  const FxRun r = install(prefix, "");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(squashed(r.err).find("k390-vivid-launcher.desktop: the launcher's path " + prefix + "/" K390_INSTALL_BINDIR
                                 "/k390-vivid-launcher holds one of"),
            std::string::npos)
      << r.err;
  struct stat st;
  EXPECT_NE(stat((prefix + "/" K390_INSTALL_DATADIR "/applications/k390-vivid-launcher.desktop").c_str(), &st), 0);
  fx_remove_tree(tmp);
}
#endif

}  // namespace
