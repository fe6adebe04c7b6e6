// The layering check over small source trees: an include of a higher
// layer, of the launcher or of the test tree fails it and names the file;
// includes down the layers, of the own folder and from a program's main
// pass, and so does a tree without a cycle in its CMakeLists.txt. A link
// line up the layers fails it. Over small built libraries: a symbol that a
// library leaves undefined and a library above it defines fails it, as a
// call through a bare extern declaration would be; symbols of the system
// or of a library below pass.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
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
    {"platform links vivid", "CMakeLists.txt", "target_link_libraries(k390_platform PUBLIC k390_vivid)\n", true,
     "CMakeLists.txt:1: k390_platform links k390_vivid: vivid is a layer above platform"},
    {"a link line over several lines, upper case, in a generator expression", "CMakeLists.txt",
     "# the libraries\nTARGET_LINK_LIBRARIES(k390_drivers\n  PUBLIC k390_platform # the one below\n"
     "  PRIVATE $<BUILD_INTERFACE:k390_flight>)\n",
     true, "CMakeLists.txt:2: k390_drivers links k390_flight: flight is a layer above drivers"},
    {"a library links the whole program's interface", "CMakeLists.txt",
     "target_link_libraries(k390_shell PRIVATE k390_all)\n", true, "k390_shell links k390_all"},
    {"the launcher links a game library", "launcher/CMakeLists.txt",
     "target_link_libraries(k390_launcher_core PUBLIC k390_platform)\n", true, "the launcher stands apart"},
    {"link lines down the layers, and a commented-out one", "CMakeLists.txt",
     "target_link_libraries(k390_vivid PUBLIC k390_shell k390_platform)\n"
     "target_link_libraries(k390_platform PRIVATE PkgConfig::SDL2)\n"
     "# target_link_libraries(k390_platform PUBLIC k390_vivid)\n"
     "target_link_libraries(test_cli PRIVATE k390_all k390_fixtures)\n",
     false, ""},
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

Result check(const std::string &root, const std::string &build = std::string()) {
  std::string cmd = std::string(K390_TEST_SOURCE_DIR) + "/../scripts/check_layers.sh '" + root + "'";
  if (!build.empty()) cmd += " '" + build + "'";
  cmd += " 2>&1 >/dev/null";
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

namespace {

// One object of a small static library: the library's file in the build
// folder, the member's name and its C++ source.
struct Obj {
  const char *archive;  // relative to the build folder
  const char *member;
  const char *source;
};

struct SymCase {
  const char *what;
  std::vector<Obj> objs;
  bool fails;
  const char *message;
};

// Compiles each object and puts it in its library; false when a tool failed.
bool build_libs(const std::string &build, const std::vector<Obj> &objs) {
  for (const Obj &o : objs) {
    const std::string src = build + "/" + o.member + ".cpp";
    const std::string obj = build + "/" + o.member + ".cpp.o";
    const std::string lib = build + "/" + o.archive;
    std::filesystem::create_directories(std::filesystem::path(lib).parent_path());
    if (!fx_write_file(src, o.source, std::char_traits<char>::length(o.source))) return false;
    const std::string cc = std::string(K390_TEST_CXX) + " -c -O0 -o '" + obj + "' '" + src + "'";
    const std::string ar = std::string(K390_TEST_AR) + " rcs '" + lib + "' '" + obj + "'";
    if (std::system(cc.c_str()) != 0 || std::system(ar.c_str()) != 0) return false;
    std::filesystem::remove(obj);
  }
  return true;
}

}  // namespace

TEST(LayersCheck, BuiltSymbolsPointDown) {
  const SymCase cases[] = {
      {"platform calls up into vivid through a bare extern declaration",
       {{"libk390_platform.a", "mem", "void viv_up();\nvoid mem_probe() { viv_up(); }\n"},
        {"libk390_vivid.a", "vivid", "void viv_up() {}\n"}},
       true, "libk390_platform.a(mem.cpp.o): uses viv_up() of libk390_vivid.a: vivid is a layer above platform"},
      {"drivers reads a variable of render3d",
       {{"libk390_drivers.a", "snd", "extern int r3d_count;\nint snd_probe() { return r3d_count; }\n"},
        {"libk390_render3d.a", "r3d", "int r3d_count = 3;\n"}},
       true, "libk390_drivers.a(snd.cpp.o): uses r3d_count of libk390_render3d.a"},
      {"the launcher calls a game library",
       {{"launcher/libk390_launcher_core.a", "settings", "void host_init();\nvoid settings_probe() { host_init(); }\n"},
        {"libk390_platform.a", "host", "void host_init() {}\n"}},
       true, "libk390_launcher_core.a(settings.cpp.o): uses host_init() of libk390_platform.a: the launcher stands apart"},
      {"vivid calls platform, platform calls libc and itself, a seam called from below",
       {{"libk390_platform.a", "mem",
         "#include <cstring>\nvoid (*mem_hook)() = nullptr;\nint mem_len(const char *s) { if (mem_hook) mem_hook(); "
         "return (int)std::strlen(s); }\n"},
        {"libk390_platform.a", "dos", "int mem_len(const char *);\nint dos_probe() { return mem_len(\"x\"); }\n"},
        {"libk390_vivid.a", "vivid",
         "int mem_len(const char *);\nextern void (*mem_hook)();\nstatic void up() {}\n"
         "int viv_probe() { mem_hook = up; return mem_len(\"ab\"); }\n"}},
       false, ""},
      {"an inline function emitted both below and above is taken from below",
       {{"libk390_drivers.a", "pix", "int shared_helper();\nint pix_probe() { return shared_helper(); }\n"},
        {"libk390_platform.a", "host", "inline int shared_helper() { return 1; }\nint host_probe() { return shared_helper(); }\n"},
        {"libk390_shell.a", "shell", "inline int shared_helper() { return 1; }\nint shell_probe() { return shared_helper(); }\n"}},
       false, ""},
  };
  for (const SymCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = fx_temp_dir("layers");
    ASSERT_FALSE(root.empty());
    const std::string build = root + "/out";
    std::filesystem::create_directories(build);
    ASSERT_TRUE(build_libs(build, c.objs));
    Result r = check(root, build);
    if (c.fails) {
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
    }
    fx_remove_tree(root);
  }
}

TEST(LayersCheck, NamedBuildFolderWithoutLibrariesIsRefused) {
  const std::string root = fx_temp_dir("layers");
  ASSERT_FALSE(root.empty());
  std::filesystem::create_directories(root + "/empty");
  Result r = check(root, root + "/empty");
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find(root + "/empty holds no built library"), std::string::npos) << r.err;
  // Without a build folder named, the sources alone are checked.
  r = check(root);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("the symbols were not looked at"), std::string::npos) << r.err;
  fx_remove_tree(root);
}
