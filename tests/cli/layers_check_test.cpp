// The layering check over small source trees: an include of a higher
// layer, of the launcher or of the test tree fails it and names the file;
// includes down the layers, of the own folder and from a program's main
// pass, and so does a tree without a cycle in its CMakeLists.txt.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include "fixtures/test_dirs.h"

namespace {

struct Case {
  const char *what;
  const char *file;     // path in the tree
  const char *text;     // its contents
  bool fails;
  const char *message;  // a part of the complaint when it fails
};

const Case kCases[] = {
    {"platform includes vivid", "platform/a.cpp", "#include \"vivid/viv_hooks.h\"\n", true,
     "platform/a.cpp:1: includes vivid/viv_hooks.h: vivid is a layer above platform"},
    {"drivers header includes shell, angle form", "drivers/b.h", "#pragma once\n#  include <shell/x.h>\n", true,
     "drivers/b.h:2: includes shell/x.h: shell is a layer above drivers"},
    {"render3d includes flight", "render3d/r.cpp", "#include \"flight/f.h\"\n", true,
     "flight is a layer above render3d"},
    {"vivid includes the launcher", "vivid/c.cpp", "#include \"launcher/settings.h\"\n", true,
     "the launcher stands apart"},
    {"the launcher includes platform", "launcher/k.cpp", "#include \"platform/keymap.h\"\n", true,
     "the launcher stands apart"},
    {"a library includes a test fixture", "shell/s.cpp", "#include \"tests/fixtures/mz_builder.h\"\n", true,
     "no test, benchmark or fuzz program"},
    {"a cycle closed in CMake", "CMakeLists.txt",
     "set_property(TARGET a APPEND PROPERTY LINK_INTERFACE_MULTIPLICITY 3)\n", true, "link one way"},
    {"vivid includes drivers and platform", "vivid/d.cpp",
     "#include \"drivers/pixdrive.h\"\n#include \"platform/mem.h\"\n", false, ""},
    {"the program's wiring includes every layer", "platform/main.cpp", "#include \"vivid/viv_hooks.h\"\n", false,
     ""},
    {"a header of the own folder", "drivers/e.cpp", "#include \"e.h\"\n#include \"drivers/snd.h\"\n", false, ""},
    {"a commented-out include is no include", "platform/g.cpp", "// #include \"vivid/vivid.h\"\n", false, ""},
};

struct Result {
  int code = -1;
  std::string err;
};

Result check(const std::string &root) {
  const std::string cmd = std::string(K390_TEST_SOURCE_DIR) + "/../scripts/check_layers.sh '" + root + "' 2>&1 >/dev/null";
  Result r;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[1024];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.err.append(buf, n);
  int st = pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

TEST(LayersCheck, TableOfTrees) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string root = fx_temp_dir("layers");
    ASSERT_FALSE(root.empty());
    // Every tree holds a clean include down the layers beside the case.
    const std::string clean = "#include \"platform/mem.h\"\n";
    const std::string path = root + "/" + c.file;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::create_directories(root + "/drivers");
    ASSERT_TRUE(fx_write_file(root + "/drivers/clean.cpp", clean.data(), clean.size()));
    ASSERT_TRUE(fx_write_file(path, c.text, std::char_traits<char>::length(c.text)));
    Result r = check(root);
    if (c.fails) {
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("clean.cpp"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
    }
    fx_remove_tree(root);
  }
}
