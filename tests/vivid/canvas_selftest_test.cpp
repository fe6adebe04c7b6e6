// The canvas self-tests run in-process on a fresh machine, and as the
// program's --compose-test and --wide-geometry-test.
#include "canvas_setup.h"
#include "fixtures/sit_builder.h"
#include "fixtures/test_dirs.h"
#include "vivid/macart.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {
// Runs the built program through the shell with SDL's dummy video and audio drivers, so it needs
// no display or sound device. Standard error is merged into standard output, so a caller can look
// for a message without knowing which stream it went to. *code gets the exit status, or -1 when
// the shell could not be started or did not exit normally.
std::string run_program(const std::string &args, int *code) {
  std::string cmd = std::string("SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy ") + K390_VIVID_BIN + " " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Reading to end of file has to come first: pclose closes the pipe and waits, so a program still
  // writing could be killed by the closed pipe and its real status lost.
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
  // The whole output is compared, so one extra line on stdout fails the test even when the result
  // is 0.
  EXPECT_EQ(out, "compose-test OK: 15 geometries, 8 canvases x 4 frames pixel-exact against the classic frame\n");
}

TEST(CanvasSelftest, WideGeometryTestPrintsEveryCase) {
  testing::internal::CaptureStdout();
  int r = viv_wide_geometry_test();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  // 72 case lines and the closing summary line.
  EXPECT_EQ(lines, 73u);
  // At N=4 the frame is 1280x800. The extensions are classic pixels: 80 x 4 = 320 on each side
  // gives 1920, and 25 x 4 = 100 on top gives 900, so the frame touches the bottom edge.
  EXPECT_NE(out.find("16:9      1920x1080 4:3 px render-scale 0 front canvas 1920x900  N=4 frame at  320,100  "
                     "viewport    0,0    1920x900  extension L  80 R  80 T  25, 1x pixel shown x4.500\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("wide-geometry OK: 13 views classified, 72 window / view / scale cases, 0 failures\n"),
            std::string::npos);
  EXPECT_EQ(out.find("FAIL"), std::string::npos);
}

// With the Mac front picture the first cockpit's canvas is the picture's
// 768 x 480 (4:3) or 768 x 576 classic pixels at N = ceil(Hd / 480 or 576),
// the frame at (224N, 66N) or (224N, 79N); the other classes keep theirs.
TEST(CanvasSelftest, WideGeometryTestFollowsTheMacFront) {
  // The options are global to the process, so the whole struct is copied here and put back after
  // the run; otherwise later tests would inherit the wide view and the temporary folder.
  VivOptions saved = viv;
  std::string dir = fx_temp_dir("wgmac");
  ASSERT_FALSE(dir.empty());
  FxMacPic p = fx_mac_pic(640, 480, 3, true);
  FxBytes f = fx_mpic(640, 480, p.palette, p.pixels);
  ASSERT_TRUE(fx_write_file(dir + "/CockpitOff.mpic", f.data(), f.size()));
  viv_mac_reset();
  viv.classic = 0;
  viv.wide = 1;
  std::snprintf(viv.mac_art_path, sizeof viv.mac_art_path, "%s", dir.c_str());
  // Stops here if the picture is not in use, since the geometry lines below would then fail for an
  // unrelated reason.
  ASSERT_TRUE(viv_mac_front());
  testing::internal::CaptureStdout();
  int r = viv_wide_geometry_test();
  std::string out = testing::internal::GetCapturedStdout();
  viv_mac_reset();
  viv = saved;
  fx_remove_tree(dir);
  // Across, 224 + 320 + 224 makes the picture's 768. Down, 66 + 200 leaves 214 of the 480 rows
  // below the frame.
  EXPECT_EQ(r, 0) << out;
  // 1920x1080 4:3: Hd 900, N = ceil(900 / 480) = 2; extension 224, 224, 66.
  EXPECT_NE(out.find("16:9      1920x1080 4:3 px render-scale 0 front canvas 1536x960  N=2 frame at  448,132  "
                     "viewport    0,0    1536x960  extension L 224 R 224 T  66, 1x pixel shown x4.500\n"),
            std::string::npos)
      << out;
  // 1920x1080 1:1 at render scale 4: 3072 x 2304, frame at (896, 316).
  EXPECT_NE(out.find("16:9 1:1  1920x1080 1:1 px render-scale 4 front canvas 3072x2304 N=4 frame at  896,316  "
                     "viewport    0,0    3072x2304 extension L 224 R 224 T  79, 1x pixel shown x5.400\n"),
            std::string::npos)
      << out;
  // The full view is untouched by the picture.
  EXPECT_NE(out.find("16:9      1920x1080 4:3 px render-scale 0 full  canvas 1920x900  N=4 frame at  320,100  "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("wide-geometry OK: 13 views classified, 72 window / view / scale cases, 0 failures\n"),
            std::string::npos);
}

TEST(CanvasSelftest, ProgramComposeTest) {
  int code;
  std::string out = run_program("--compose-test", &code);
  EXPECT_EQ(code, 0) << out;
  // A search, not an exact match, because the captured text also holds whatever the program writes
  // to standard error.
  EXPECT_NE(out.find("compose-test OK: 15 geometries, 8 canvases x 4 frames pixel-exact against the classic frame\n"),
            std::string::npos)
      << out;
  out = run_program("--classic --compose-test", &code);
  // Exactly 1 means a deliberate refusal; an abnormal end of the shell would come back as -1.
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("compose-test: needs the canvas (not --classic)\n"), std::string::npos) << out;
}

TEST(CanvasSelftest, ProgramWideGeometryTest) {
  int code;
  std::string out = run_program("--wide-geometry-test", &code);
  EXPECT_EQ(code, 0) << out;
  // Only the summary is checked here; the in-process tests compare individual case lines.
  EXPECT_NE(out.find("wide-geometry OK: 13 views classified, 72 window / view / scale cases, 0 failures\n"),
            std::string::npos)
      << out;
}
