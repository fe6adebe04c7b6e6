// `cmake --install` of this build into temporary folders, as a user or a
// packager runs it: the three programs side by side in bin/, the launcher's
// desktop entry naming the installed launcher, its icons, and the installed
// launcher finding the installed game beside it; the build tree left as it
// was, and a prefix the desktop entry cannot name refused before anything
// is copied.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "support/window_needs.h"
#include "window/png_read.h"

namespace {

// The component every install rule belongs to; an install of it alone
// writes its manifest under its own name, so the test never replaces the
// manifest of the user's own install in the build folder.
constexpr const char *kComponent = "k390";
const std::string kBuildDir = K390_BUILD_DIR;

// Installs into prefix (staged under destdir when it is not empty), run in
// the folder cwd (a fresh one when empty); the manifest the install wrote
// goes to *manifest.
FxRun install(const std::string &prefix, const std::string &destdir, std::string *manifest = nullptr,
              const std::string &cwd = std::string()) {
  std::vector<std::pair<const char *, const char *>> env;
  if (!destdir.empty()) env.push_back({"DESTDIR", destdir.c_str()});
  const FxRun r =
      fx_run_program(K390_CMAKE_COMMAND, {"--install", kBuildDir, "--prefix", prefix, "--component", kComponent}, 240,
                     cwd, env);
  const std::string manifest_path = kBuildDir + "/install_manifest_" + kComponent + ".txt";
  if (manifest) *manifest = fx_read_file(manifest_path);
  std::remove(manifest_path.c_str());
  return r;
}

// The build tree's files with their modification times and sizes, and its
// folders. Left out: CMake's own install manifests, and what ctest and the
// other tests of a parallel run write there meanwhile (ctest's log folder,
// the tests' output folders).
std::map<std::string, std::string> build_tree_listing() {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> listing;
  const fs::path root(kBuildDir);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (rel == "Testing" || rel == "tests/output") {
      it.disable_recursion_pending();
      continue;
    }
    if (rel.rfind("install_manifest", 0) == 0) continue;
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      listing[rel] = "folder";
    } else {
      listing[rel] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                     std::to_string(st.st_size) + " bytes";
    }
  }
  return listing;
}

// What differs between two listings of the build tree, one line a path.
std::string listing_changes(const std::map<std::string, std::string> &before,
                            const std::map<std::string, std::string> &after) {
  std::string out;
  for (const auto &[path, what] : after) {
    const auto b = before.find(path);
    if (b == before.end()) out += "new: " + path + "\n";
    else if (b->second != what) out += "changed: " + path + " (" + b->second + " -> " + what + ")\n";
  }
  for (const auto &[path, what] : before)
    if (!after.count(path)) out += "gone: " + path + "\n";
  return out;
}

// Every path under dir, one a line (empty when dir holds nothing or is not
// there).
std::string everything_under(const std::string &dir) {
  std::string out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out += it->path().string() + "\n";
  return out;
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
// alone. A relative prefix is the folder it names from the install's working
// folder, its . and .. parts worked out (a .. after a folder that is not
// there as well), and that folder is what the files name.
TEST(Install, PutsTheProgramsTheEntryAndTheIconsUnderThePrefix) {
  const std::string tmp = fx_temp_dir("install");
  ASSERT_FALSE(tmp.empty());
  const std::string work = tmp + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  struct Case {
    const char *name;
    std::string prefix, destdir, cwd;
    std::string named;  // the prefix as the files name it; empty: prefix
  };
  // Inside the Exec's quotes a space, a quote mark, & # ~ ( ) and the
  // like need no escape.
  const Case cases[] = {
      {"a prefix", tmp + "/home prefix", "", "", ""},
      {"a staging folder", "/opt/k390-vivid", tmp + "/stage", "", ""},
      {"a prefix with characters quoted in the entry", "/opt/Kim's games & more (#1) ~x", tmp + "/stage2", "", ""},
      {"a relative prefix", "./none/../rel prefix/", "", work, work + "/rel prefix"},
      {"a relative prefix staged", "pkg/.", tmp + "/stage3", work, work + "/pkg"},
  };
  const bool validator = have_tool("desktop-file-validate");
  const std::map<std::string, std::string> build_before = build_tree_listing();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string manifest;
    const FxRun r = install(c.prefix, c.destdir, &manifest, c.cwd);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string prefix = c.named.empty() ? c.prefix : c.named;
    const std::string root = c.destdir + prefix, bin = root + "/" K390_INSTALL_BINDIR;
    for (const char *program : {"k390-vivid", "k390-mac-art"}) EXPECT_TRUE(executable_file(bin + "/" + program)) << program;
    // The manifest names each installed file under the prefix, as
    // uninstalling and packaging tools read it.
    std::set<std::string> listed;
    {
      std::istringstream lines(manifest);
      std::string line;
      while (std::getline(lines, line)) {
        listed.insert(line);
        struct stat st;
        EXPECT_EQ(stat((c.destdir + line).c_str(), &st), 0) << "listed but not installed: " << line;
      }
    }
    EXPECT_EQ(listed.count(prefix + "/" K390_INSTALL_BINDIR "/k390-vivid"), 1u) << manifest;
#ifdef K390_LAUNCHER_BIN
    EXPECT_TRUE(executable_file(bin + "/k390-vivid-launcher"));
    const std::string share = root + "/" K390_INSTALL_DATADIR, entry_path = share + "/applications/k390-vivid-launcher.desktop";
    EXPECT_EQ(listed.count(prefix + "/" K390_INSTALL_DATADIR "/applications/k390-vivid-launcher.desktop"), 1u)
        << manifest;
    struct stat entry_st;
    ASSERT_EQ(stat(entry_path.c_str(), &entry_st), 0);
    EXPECT_EQ(entry_st.st_mode & 0777, 0644u);
    std::map<std::string, std::string> keys = entry_keys(fx_read_file(entry_path));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Exec"], "\"" + prefix + "/" K390_INSTALL_BINDIR "/k390-vivid-launcher\"");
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
  // Installing reads the build tree and writes nothing there but CMake's
  // own manifest: an install as another user (sudo) leaves no file of that
  // user's in it.
  EXPECT_EQ(listing_changes(build_before, build_tree_listing()), "");
  fx_remove_tree(tmp);
  K390_NEEDS(validator,
             "desktop-file-validate missing (setup.sh installs desktop-file-utils): the entry's format went unchecked");
}

#ifdef K390_LAUNCHER_BIN
// A prefix whose launcher path the entry's Exec cannot name as it is (a
// control character anywhere, or one of " ` $ \ % within the Exec's quotes)
// stops the install before the first file is copied, with a message that
// names the path and the character: nothing is written, neither under the
// staging folder nor under the prefix itself.
TEST(Install, RefusesAPrefixTheDesktopEntryCannotName) {
  const std::string tmp = fx_temp_dir("install-refused");
  ASSERT_FALSE(tmp.empty());
  struct Case {
    const char *bad, *shown, *what;
  };
  const Case cases[] = {
      {"\r", "<CR>", "the control character <CR>"},   {"\n", "<LF>", "the control character <LF>"},
      {"\t", "<TAB>", "the control character <TAB>"}, {"\x01", "<0x01>", "the control character <0x01>"},
      {"\x1b", "<0x1b>", "the control character <0x1b>"}, {"\x7f", "<0x7f>", "the control character <0x7f>"},
      {"\"", "\"", "the character \""},                {"`", "`", "the character `"},
      {"$", "$", "the character $"},                  {"\\", "\\", "the character \\"},
      {"%", "%", "the character %"},
  };
  int n = 0;
  for (const Case &c : cases) {
    for (bool staged : {true, false}) {
      SCOPED_TRACE(std::string(c.shown) + (staged ? " in a staged prefix" : " in a prefix"));
      // Everything the install could write is under root.
      const std::string root = tmp + "/" + std::to_string(n++);
      ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
      const std::string before = staged ? "/opt/k390" : root + "/k390";
      const std::string prefix = before + c.bad + "x";
      const FxRun r = install(prefix, staged ? root : "");
      EXPECT_NE(r.code, 0) << r.out;
      EXPECT_NE(squashed(r.err).find("k390-vivid-launcher.desktop: the launcher's path " + before + c.shown +
                                     "x/" K390_INSTALL_BINDIR "/k390-vivid-launcher holds " + c.what +
                                     ", which the desktop entry's Exec cannot name"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.out.find("Installing:"), std::string::npos) << r.out;
      EXPECT_EQ(everything_under(root), "");
    }
  }
  fx_remove_tree(tmp);
}
#endif

}  // namespace
