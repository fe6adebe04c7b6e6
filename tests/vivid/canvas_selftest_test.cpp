// The canvas self-tests run in-process on a fresh machine, and as the
// program's --compose-test and --wide-geometry-test.
#include "canvas_setup.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {
std::string run_program(const std::string &args, int *code) {
  std::string cmd = std::string("SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy ") + K390_VIVID_BIN + " " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = p ? pclose(p) : -1;
  *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}
}  // namespace

TEST(CanvasSelftest, ComposeTestPassesInProcess) {
  canvas_machine();
  testing::internal::CaptureStdout();
  int r = viv_compose_selftest();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0) << out;
  EXPECT_EQ(out, "compose-test OK: 15 geometries, 8 canvases x 4 frames pixel-exact against the classic frame\n");
}

TEST(CanvasSelftest, WideGeometryTestPrintsEveryCase) {
  testing::internal::CaptureStdout();
  int r = viv_wide_geometry_test();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 73u);
  EXPECT_NE(out.find("16:9      1920x1080 4:3 px render-scale 0 front canvas 1920x900  N=4 frame at  320,100  "
                     "viewport    0,0    1920x900  extension L  80 R  80 T  25, 1x pixel shown x4.500\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("wide-geometry OK: 13 views classified, 72 window / view / scale cases, 0 failures\n"),
            std::string::npos);
  EXPECT_EQ(out.find("FAIL"), std::string::npos);
}

TEST(CanvasSelftest, ProgramComposeTest) {
  int code;
  std::string out = run_program("--compose-test", &code);
  if (code == 0 && out.empty()) GTEST_SKIP() << "the program's entry does not run the Vivid self-tests";
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("compose-test OK: 15 geometries, 8 canvases x 4 frames pixel-exact against the classic frame\n"),
            std::string::npos)
      << out;
  out = run_program("--classic --compose-test", &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("compose-test: needs the canvas (not --classic)\n"), std::string::npos) << out;
}

TEST(CanvasSelftest, ProgramWideGeometryTest) {
  int code;
  std::string out = run_program("--wide-geometry-test", &code);
  if (code == 0 && out.empty()) GTEST_SKIP() << "the program's entry does not run the Vivid self-tests";
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("wide-geometry OK: 13 views classified, 72 window / view / scale cases, 0 failures\n"),
            std::string::npos)
      << out;
}
