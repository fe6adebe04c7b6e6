// The high-resolution check: its counters over a pass of the renderer
// drawn in the test, and through the game program's flight self-test on
// test-made snapshots, the statistics lines and the dump files.
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "fixtures/sim_snapshot.h"
#include "fixtures/test_dirs.h"
#include "hr_scene.h"
#include "vivid/hr_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
std::string text_of(const std::string &path) {
  const Bytes b = slurp(path);
  return std::string(b.begin(), b.end());
}
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}
// The "name=value" fields of a statistics line, after its id.
std::map<std::string, long> fields(const std::string &line) {
  std::map<std::string, long> m;
  std::istringstream s(line);
  std::string w;
  s >> w;
  m["id_is_" + w] = 1;
  while (s >> w) {
    const size_t eq = w.find('=');
    if (eq != std::string::npos) m[w.substr(0, eq)] = std::stol(w.substr(eq + 1));
  }
  return m;
}
int32_t le32(const Bytes &b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// A pass over a solid triangle, its statistics taken when it ends.
struct HrCheckPass : Hr {
  std::string dir;
  void SetUp() override { dir = fx_temp_dir("hrcheck_pass"); }
  void TearDown() override {
    Hr::TearDown();
    viv.hr_check = 0;
    viv.hr_dump_dir[0] = 0;
    fx_remove_tree(dir);
  }
  std::map<std::string, long> run_pass(int32_t scale) {
    open(scale);
    viv.hr_check = 1;
    viv_hr_test_begin();
    viv_r3d_viewport();
    EXPECT_TRUE(viv_hr.active);
    poly({{60, 30}, {140, 50}, {90, 120}}, 0xFF21);
    viv_r3d_end();
    EXPECT_TRUE(viv_hr_test_end(dir.c_str(), "tri"));
    // The file starts anew only with the run's first line: this pass's
    // line is the last.
    const std::vector<std::string> l = lines_of(text_of(dir + "/hr_check.txt"));
    return l.empty() ? std::map<std::string, long>() : fields(l.back());
  }
};

TEST_F(HrCheckPass, CountsTheTrianglesPixelsAndCells) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE(scale);
    std::map<std::string, long> f = run_pass(scale);
    // The classic 3D pixels the triangle left on the page.
    long tri = 0;
    uint8_t c;
    for (uint32_t off = 0; off < 64000; off++) tri += viv_shadow_3d(off, &c) && c == page()[off];
    ASSERT_GT(tri, 0);
    const long cells = tri * scale * scale;
    EXPECT_EQ(f["n"], scale);
    EXPECT_EQ(f["passes"], 1);
    EXPECT_EQ(f["checked"], tri);
    EXPECT_EQ(f["hr"] + f["empty"], cells);
    EXPECT_EQ(f["agree"] + f["differ"], cells);
    EXPECT_LE(f["inner"], cells);
    EXPECT_LE(f["inner_differ"], f["differ"]);
    // The viewport 8..311 x 4..171 of the pass, and the triangle in it.
    EXPECT_EQ(f["wpx"], 304L * 168);
    EXPECT_EQ(f["w3d"], tri);
    EXPECT_EQ(f["fpx"], 64000L * scale * scale);
    if (scale == 1) {
      // A pass drawing exactly the classic pixels: nothing differs.
      EXPECT_EQ(f["hr"], tri);
      EXPECT_EQ(f["differ"], 0);
      EXPECT_EQ(f["fdiffer"], 0);
    }
    EXPECT_EQ(f["tpx"], 0);  // no FLIR tint noted
    Hr::TearDown();
  }
}

// The check through the flight self-test of the game program.
struct HrCheckRun : ::testing::Test {
  std::string dir, dump;
  FxSnap snap;
  void SetUp() override {
    dir = fx_temp_dir("hrcheck");
    dump = dir + "/dump";
    ASSERT_EQ(mkdir(dump.c_str(), 0755), 0);
    // Rows 10..19 of the screen page in one colour: the pixels of rows
    // 11..18 away from the side columns are inner.
    for (uint32_t i = 320 * 10; i < 320 * 20; i++) snap.a000[i] = 5;
    ASSERT_TRUE(fx_snap_write(dir, "a", snap));
  }
  void TearDown() override { fx_remove_tree(dir); }
  void scn(const std::string &text) { ASSERT_TRUE(fx_write_file(dir + "/scn.txt", text.data(), text.size())); }
  FxRun run(const std::vector<std::string> &extra, const std::vector<std::pair<const char *, const char *>> &env = {}) {
    std::vector<std::string> args = {"--sim-test", dir, "--render-scale", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return fx_run_program(K390_VIVID_BIN, args, 120, std::string(), env);
  }
  std::vector<std::string> stat_lines() { return lines_of(text_of(dir + "/hr_check.txt")); }
};

TEST_F(HrCheckRun, OneLinePerScenarioAndANewRunStartsAgain) {
  scn("scn s1 a\nend\nscn s2 a\nend\n");
  FxRun r = run({"--hr-check"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<std::string> l = stat_lines();
  ASSERT_EQ(l.size(), 2u);
  std::map<std::string, long> f = fields(l[0]);
  EXPECT_EQ(f["id_is_s1"], 1);
  EXPECT_EQ(fields(l[1])["id_is_s2"], 1);
  // No 3D pass ran: nothing checked, no rectangle ever valid.
  EXPECT_EQ(f["n"], 2);
  EXPECT_EQ(f["passes"], 0);
  EXPECT_EQ(f["checked"], 0);
  EXPECT_EQ(f["wpx"], 0);
  EXPECT_EQ(f["w3d"], 0);
  // Every classic pixel counts N x N values; with empty layers each shows
  // its own page byte. Inner: 318 columns x 8 rows.
  EXPECT_EQ(f["fpx"], 64000 * 4);
  EXPECT_EQ(f["fdiffer"], 0);
  EXPECT_EQ(f["finner"], 318 * 8 * 4);
  EXPECT_EQ(f["finner_differ"], 0);
  // No dump folder: no files in it.
  EXPECT_TRUE(slurp(dump + "/s1.hrd").empty());

  scn("scn s3 a\nend\n");
  r = run({"--hr-check"});
  ASSERT_EQ(r.code, 0) << r.out;
  l = stat_lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(fields(l[0])["id_is_s3"], 1);
}

TEST_F(HrCheckRun, DumpWritesTheTraceAndTheComposedFrame) {
  scn("scn s1 a\nend\n");
  FxRun r = run({"--hr-dump", dump}, {{"K390_HRD_RGB", "0"}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_EQ(stat_lines().size(), 1u);  // the dump turns the check on
  const Bytes hrd = slurp(dump + "/s1.hrd");
  ASSERT_EQ(hrd.size(), 48u + 64000 + 768 + 64000 + 4);
  EXPECT_EQ(le32(hrd, 0), 0x31445248);
  EXPECT_EQ(le32(hrd, 4), 2);
  const int32_t fx = le32(hrd, 8), fy = le32(hrd, 12), w = le32(hrd, 16), h = le32(hrd, 20);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  // No pass: an empty window and trace.
  EXPECT_EQ(le32(hrd, 28), 0);
  EXPECT_EQ(le32(hrd, 32), 0);
  EXPECT_EQ(le32(hrd, 36), -1);
  EXPECT_EQ(le32(hrd, 40), -1);
  EXPECT_EQ(le32(hrd, 44), 0);
  EXPECT_TRUE(Bytes(hrd.begin() + 48, hrd.begin() + 48 + 64000) == snap.a000);
  EXPECT_TRUE(Bytes(hrd.begin() + 48 + 64000, hrd.begin() + 48 + 64000 + 768) == snap.dac);
  for (size_t i = 48 + 64000 + 768; i < hrd.size(); i++) ASSERT_EQ(hrd[i], 0) << i;  // no 3D agreement, no vectors

  const Bytes cmp = slurp(dump + "/s1.cmp");
  ASSERT_EQ(cmp.size(), 8u + 768 + size_t(w) * size_t(h));
  EXPECT_EQ(le32(cmp, 0), w);
  EXPECT_EQ(le32(cmp, 4), h);
  // Each canvas pixel of the frame holds its classic pixel's index.
  int wrong = 0;
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++)
      wrong += cmp[8 + 768 + size_t((2 * y + fy) * w + 2 * x + fx)] != snap.a000[size_t(y * 320 + x)];
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(slurp(dump + "/s1.rgb").empty());  // K390_HRD_RGB 0

  r = run({"--hr-dump", dump}, {{"K390_HRD_RGB", "1"}});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(slurp(dump + "/s1.rgb").size(), 8u + 4 * size_t(w) * size_t(h));
}

TEST_F(HrCheckRun, RefusedNamesAndFoldersAreErrors) {
  // An id that would leave the dump folder.
  scn("scn ../evil a\nend\n");
  FxRun r = run({"--hr-dump", dump});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("hr-check: scenario id ../evil is not a plain file name\n"), std::string::npos) << r.out;
  EXPECT_TRUE(slurp(dir + "/evil.hrd").empty());
  EXPECT_EQ(stat_lines().size(), 1u);  // the line is still written

  // A dump folder that does not exist: an error line, the statistics kept.
  scn("scn s1 a\nend\n");
  r = run({"--hr-dump", dir + "/none"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("hr-check: cannot write " + dir + "/none/s1.hrd"), std::string::npos) << r.out;
  EXPECT_EQ(stat_lines().size(), 1u);
}

}  // namespace
