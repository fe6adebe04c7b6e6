// Mission generation from a seeded theatre: the rules every mission keeps,
// the same seed giving the same mission, the refused world files, theatres
// with nothing to draw ending without a hang, and the shell's entry and
// hand-over to the flight.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "fixtures/ruzoz_files.h"
#include "fixtures/world_file.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "platform/vga.h"
#include "render3d/mission_rec.h"
#include "ruzoz_test_util.h"
#include "shell/mission_gen.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"

namespace {

// The synthetic folder's RUZOZ holds the generator's tables and theatre.
struct MissionRun : RuzozRun {};

// The pilot and seed of the next run.
struct Pilot {
  uint16_t kind = 0, enemy = 2, orders = 0, bay = 0, theatre = 0;
};
Pilot pilot;
uint16_t seed;

void set_pilot() {
  comm_w16(COMM_PILOT + PR_THEATRE, pilot.theatre);
  comm_w16(COMM_PILOT + PR_ORDERS_SETTING, pilot.orders);
  comm_w16(COMM_PILOT + PR_MISSION_KIND, pilot.kind);
  comm_w16(COMM_PILOT + PR_ENEMY_LEVEL, pilot.enemy);
  comm_w16(COMM_PILOT + PR_BAY_OPTION, pilot.bay);
}

uint16_t site_w(uint16_t i, uint16_t f) { return dg_u16(uint16_t(RZ_SITES + 16 * i + f)); }
uint16_t unit_w(uint16_t i, uint16_t f) { return dg_u16(uint16_t(RZ_UNITS + 36 * i + f)); }
uint16_t rec_w(uint16_t rec, uint16_t f) { return dg_u16(uint16_t(rec + f)); }

// The distance rule, written out on its own: the larger plus half the smaller.
int dist(int dx, int dz) {
  int a = std::abs(int16_t(dx)), b = std::abs(int16_t(dz));
  int d = std::max(a, b) + std::min(a, b) / 2;
  return d > 0x7FFF ? 0x7FFF : d;
}
int site_dist(uint16_t i, uint16_t j) {
  return dist(int(site_w(i, SITE_X)) - site_w(j, SITE_X), int(site_w(i, SITE_Z)) - site_w(j, SITE_Z));
}

// Grid reference by the theatre-0 rule: template "AZ00", offsets (6, 4).
std::string grid_of(uint16_t x, uint16_t z) {
  const int c = ((x >> 5) * 5 >> 8) + 6, r = ((z >> 5) * 5 >> 8) + 4;
  const char t[5] = {char('A' + c / 10), char('Z' - r / 10), char('0' + c % 10), char('0' + 9 - r % 10), 0};
  return t;
}

std::string clock_of(unsigned t, int night) {
  const unsigned h = t / 1800;
  int d0 = '0' + night, d1 = '0' + int(h % 10) + 6 + (night == 1 ? 2 : 0);
  if (d1 > '9') d1 -= 10, d0 = '1' + night;
  const unsigned m = t / 30 - 60 * h;
  const char s[6] = {char(d0), char(d1), ':', char('0' + m / 10), char('0' + (m / 5 * 5) % 10), 0};
  return s;
}

std::string dg_text(uint16_t off) {
  std::string s;
  for (uint16_t k = 0; k < 32 && dg_u8(uint16_t(off + k)); k++) s += char(dg_u8(uint16_t(off + k)));
  return s;
}

// A terrain object of the fixture stands at the centre of a level-2 cell.
bool at_object(uint16_t i) {
  return site_w(i, SITE_X) % 512 == 256 && site_w(i, SITE_Z) % 512 == 256 &&
         (site_w(i, SITE_SCENERY) & 0x7F) == FX_OBJECT_CLASS;
}

bool task_fits(uint16_t rec) {
  const uint16_t r = rec_w(rec, MTARGET_REC_TASK);
  if (r >= fx_mission_tasks.size()) return false;
  const FxTask &t = fx_mission_tasks[r];
  const uint16_t site = rec_w(rec, MTARGET_REC_SITE);
  const int cat = int8_t(dg_u8(uint16_t(RZ_CLASS_TARGET + (site_w(site, SITE_SCENERY) & 0x7F))));
  return (t.theatres & 1) && (t.orders >> pilot.orders & 1) && t.category == cat &&
         rec_w(rec, MTARGET_REC_KIND) == t.kind &&
         rec_w(rec, MTARGET_REC_FLAGS) == uint16_t(t.flags + (t.extra >= 1 ? t.extra << 8 : 0));
}

bool base_fits(uint16_t i) {
  const uint16_t f = site_w(i, SITE_FLAGS);
  return i >= 6 && i < 36 && (f & 0x0500) && (f & 0x0201) && !(pilot.bay && (f & 0x0200));
}

uint16_t bay_store(int b) { return comm_u16(uint16_t(COMM_BAY_STORE + 2 * b)); }

// The rules a generated mission keeps, checked against the fixture's theatre.
void check_mission() {
  const FxWorld w = fx_mission_world();
  ASSERT_EQ(dg_u16(RZ_SITE_COUNT), w.sites.size());
  ASSERT_EQ(dg_u16(RZ_UNIT_COUNT), w.units.size());
  const uint16_t P = RZ_PRIMARY, Q = RZ_SECONDARY;
  const uint16_t p = rec_w(P, MTARGET_REC_SITE), s = rec_w(Q, MTARGET_REC_SITE);
  const uint16_t tko = rec_w(P, MTARGET_REC_BASE), lnd = rec_w(Q, MTARGET_REC_BASE);
  ASSERT_LT(p, 36);
  ASSERT_LT(s, 36);
  ASSERT_TRUE(base_fits(tko)) << tko;
  ASSERT_TRUE(base_fits(lnd)) << lnd;
  // Targets: for site targets one is a fixed target site, the other a
  // terrain object (the records may have changed place); for object
  // targets both are terrain objects.
  auto site_target = [&](uint16_t i) { return i >= 3 && i < 6 && (site_w(i, SITE_FLAGS) & 0x0D01) == 1; };
  if (pilot.kind & 1)
    EXPECT_TRUE(at_object(p) && at_object(s)) << p << " " << s;
  else
    EXPECT_TRUE((site_target(p) && at_object(s)) || (site_target(s) && at_object(p))) << p << " " << s;
  EXPECT_FALSE(site_w(p, SITE_X) == site_w(s, SITE_X) && site_w(p, SITE_Z) == site_w(s, SITE_Z));
  for (uint16_t rec : {P, Q}) {
    EXPECT_GE(rec_w(rec, MTARGET_REC_KIND), 1);
    EXPECT_LE(rec_w(rec, MTARGET_REC_KIND), 4);
    EXPECT_TRUE(task_fits(rec)) << "task " << rec_w(rec, MTARGET_REC_TASK);
    const uint16_t t = rec_w(rec, MTARGET_REC_SITE);
    EXPECT_EQ(dg_text(uint16_t(rec + MTARGET_REC_GRID)), grid_of(site_w(t, SITE_X), site_w(t, SITE_Z)));
  }
  EXPECT_NE(rec_w(P, MTARGET_REC_TASK), rec_w(Q, MTARGET_REC_TASK));
  EXPECT_FALSE(rec_w(Q, MTARGET_REC_FLAGS) & 2);
  // Route.
  auto wp = [](int k, int c) { return dg_u16(uint16_t(RZ_WAYPOINTS + 4 * k + 2 * c)); };
  EXPECT_EQ(wp(0, 0), (site_w(tko, SITE_X) >> 1) + (site_w(p, SITE_X) >> 1));
  EXPECT_EQ(wp(0, 1), (site_w(tko, SITE_Z) >> 1) + (site_w(p, SITE_Z) >> 1));
  const bool snap = rec_w(P, MTARGET_REC_FLAGS) & 0x10;
  EXPECT_EQ(wp(1, 0), snap ? (site_w(p, SITE_X) & 0xFC00) + 0x200 : site_w(p, SITE_X));
  EXPECT_EQ(wp(1, 1), snap ? (site_w(p, SITE_Z) & 0xFC00) + 0x200 : site_w(p, SITE_Z));
  EXPECT_EQ(wp(2, 0), site_w(s, SITE_X));
  EXPECT_EQ(wp(2, 1), site_w(s, SITE_Z));
  EXPECT_EQ(wp(3, 0), site_w(lnd, SITE_X));
  EXPECT_EQ(wp(3, 1), site_w(lnd, SITE_Z));
  const bool high = site_w(tko, SITE_FLAGS) & 0x0200;
  EXPECT_EQ(dg_u32(RZ_TAKEOFF_X), uint32_t(site_w(tko, SITE_X)) << 5);
  EXPECT_EQ(int32_t(dg_u32(RZ_TAKEOFF_Z)), (int32_t(uint16_t(0x8000 - site_w(tko, SITE_Z))) << 5) - (high ? 0 : 1800));
  // Clock: start + target time a whole five minutes; the time over target
  // from the take-off distance when the task asks for it.
  const unsigned clk = ((uint8_t(rec_w(P, MTARGET_REC_TASK)) + uint8_t(rec_w(Q, MTARGET_REC_TASK))) << 8) & 0x0F00;
  const int tt = dg_s16(RZ_TARGET_TIME);
  const unsigned tt0 = (rec_w(P, MTARGET_REC_FLAGS) & 2) ? (site_dist(tko, p) >> 4) + 450 : 0;
  EXPECT_EQ(rec_w(P, MTARGET_REC_TIME), tt0 >> 4);
  EXPECT_EQ((int(clk) + tt) % 150, 0);
  EXPECT_EQ(tt, int(tt0) - int((clk + tt0) % 150));
  const int night = comm_u8(COMM_NIGHT);
  EXPECT_EQ(dg_text(RZ_CLOCK_START), clock_of(clk, night));
  EXPECT_EQ(dg_text(RZ_CLOCK_TARGET), clock_of(tt0 + clk, night));
  EXPECT_EQ(dg_text(RZ_CLOCK_LATER), clock_of(clk + 450 + tt0, night));
  EXPECT_EQ(dg_s16(RZ_SPECIAL_UNIT), -1);
  // Loads: store i is worth i against every kind, so a kind-2 target takes 15.
  auto by_kind = [](uint16_t k, uint16_t other) -> int {
    return k == 1 ? 16 : k == 3 || k == 4 ? 18 : k == 2 ? 15 : other;
  };
  const uint16_t pk = rec_w(P, MTARGET_REC_KIND), qk = rec_w(Q, MTARGET_REC_KIND);
  EXPECT_EQ(bay_store(0), by_kind(pk, 1));
  EXPECT_EQ(bay_store(1), qk == 1 && pk == 1 ? 2 : by_kind(qk, 2));
  const int16_t fuel = int16_t(comm_u16(COMM_FUEL_ESTIMATE));
  if (fuel > 10000)
    EXPECT_EQ(bay_store(2), 17);
  else
    EXPECT_TRUE(bay_store(2) == 5 || bay_store(2) == 9);
  EXPECT_EQ(bay_store(3), 0);
  for (int b = 0; b < 4; b++) {
    EXPECT_EQ(comm_u16(uint16_t(COMM_BAY_COUNT + 2 * b)), fx_store_items(bay_store(b)));
    EXPECT_EQ(dg_u8(uint16_t(RZ_BAY_BYTES + b)), uint8_t(bay_store(b)));
  }
  if (pk == 4 || qk == 4) {
    EXPECT_EQ(night, 1);
  }
  // Aircraft: units 1..3 wait for a random base among the target sites,
  // unit 0 and the last four stay as the file has them.
  for (uint16_t i = 0; i < 8; i++) {
    const FxUnit &u = w.units[i];
    if (i >= 1 && i <= 3) {
      EXPECT_EQ(unit_w(i, UNIT_FLAGS), u.flags | 0x0403) << i;
      const uint16_t base_x = uint16_t(unit_w(i, UNIT_X) - 9);
      EXPECT_TRUE(base_x == 14000 || base_x == 16000 || base_x == 18000) << i << " " << base_x;
      EXPECT_EQ(unit_w(i, UNIT_ENDURANCE), (FX_RANGE << 13) / FX_CRUISE);
      EXPECT_EQ(unit_w(i, UNIT_SPEED), FX_CRUISE);
      EXPECT_LT(unit_w(i, UNIT_SITE), 36);
    } else {
      EXPECT_EQ(unit_w(i, UNIT_FLAGS), u.flags) << i;
      EXPECT_EQ(unit_w(i, UNIT_X), u.x) << i;
    }
  }
  // Emitters: a site's type moves one step or stays; 6 may be removed.
  for (uint16_t i : {6, 7}) {
    const int t0 = w.sites[i].emitter, t = site_w(i, SITE_EMITTER);
    if (site_w(i, SITE_FLAGS) & 0x80) continue;
    EXPECT_TRUE(t == t0 || t == t0 + 1 || t == t0 - 1 || (i == 6 && t == 0)) << i << " " << t;
  }
  // Alert areas: only the file's two cells can keep the bit.
  bool left = false;
  for (int c = 0; c < 256; c++) {
    const uint8_t b = dg_u8(uint16_t(RZ_CLASS_GRID + c));
    if (b & 0x10) {
      EXPECT_TRUE(c == 5 * 16 + 5 || c == 9 * 16 + 9) << c;
    }
    left |= (b & 0x10) != 0;
  }
  EXPECT_EQ(dg_u8(RZ_ALERT_LEFT), left);
}

constexpr uint16_t SNAP_OFFS[][2] = {{RZ_SITES, 16 * 36}, {RZ_UNITS, 36 * 8}, {RZ_PRIMARY, 36},
                                     {RZ_WAYPOINTS, 16}, {RZ_CLASS_GRID, 256}, {RZ_CLOCK_TARGET, 18}};
std::vector<uint8_t> snapshot;

int generate_body() {
  set_pilot();
  srand_fn(seed);
  mission_site_setup();
  EXPECT_FALSE(mission_failed) << mission_fail_text;
  if (mission_failed) return 1;
  check_mission();
  snapshot.clear();
  for (auto &r : SNAP_OFFS)
    for (uint16_t k = 0; k < r[1]; k++) snapshot.push_back(dg_u8(uint16_t(r[0] + k)));
  for (uint16_t k = 0x26; k < 0x48; k++) snapshot.push_back(comm_u8(k));
  // The export: the blob walks with the theatre's counts and holds the
  // records as generated.
  wld_export_to_comm();
  BlobCounts c;
  BlobFault why;
  EXPECT_TRUE(blob_counts_check_mem(comm_seg(), COMM_MISSION_BLOB, RZ_SITES_MAX, RZ_UNITS_MAX, &c, &why)) << why.text;
  EXPECT_EQ(c.sites, 36);
  EXPECT_EQ(c.units, 8);
  const uint16_t b = COMM_MISSION_BLOB;
  for (uint16_t k = 0; k < 16 * 36; k++) EXPECT_EQ(comm_u8(uint16_t(b + 8 + k)), dg_u8(uint16_t(RZ_SITES + k)));
  for (uint16_t k = 0; k < 36; k++)
    EXPECT_EQ(comm_u8(uint16_t(b + blob_mission_targets_at(36, 8) + k)), dg_u8(uint16_t(RZ_PRIMARY + k)));
  for (uint16_t k = 0; k < 16; k++)
    EXPECT_EQ(comm_u8(uint16_t(b + blob_waypoints_at(36, 8) + k)), dg_u8(uint16_t(RZ_WAYPOINTS + k)));
  EXPECT_EQ(dg_u16(RZ_BLOB_CURSOR), b + blob_bytes(36, 8));
  return 0;
}

}  // namespace

TEST_F(MissionRun, GeneratedMissionsKeepTheRulesAndRepeatBySeed) {
  const struct {
    Pilot p;
    uint16_t seed;
  } cases[] = {
      {{0, 2, 0, 0, 0}, 1},   {{0, 2, 0, 0, 0}, 2},    {{0, 3, 1, 0, 0}, 77},
      {{0, 1, 0, 1, 0}, 500}, {{1, 2, 0, 0, 0}, 9},    {{1, 3, 1, 1, 0}, 31337},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE("kind " + std::to_string(k.p.kind) + " seed " + std::to_string(k.seed));
    pilot = k.p;
    seed = k.seed;
    ASSERT_EQ(run(generate_body), 0);
    const std::vector<uint8_t> first = snapshot;
    ASSERT_EQ(run(generate_body), 0);
    EXPECT_EQ(snapshot, first) << "the same seed gave another mission";
  }
}

namespace {

// A world file of the given faults written beside the game's and read.
std::string bad_name;
int read_result;
uint16_t sites_after;

int refused_body() {
  wld_read_file("TR.WLD");
  read_result = wld_read_file(bad_name.c_str());
  sites_after = dg_u16(RZ_SITE_COUNT);
  return 0;
}

}  // namespace

TEST_F(MissionRun, WorldFilesThatBreakTheirCountsAreRefusedByName) {
  struct Case {
    const char *what;
    void (*edit)(FxWorld &w, std::vector<uint8_t> &bytes);
    const char *message;
  };
  const Case cases[] = {
      {"ends inside its counts", [](FxWorld &, std::vector<uint8_t> &b) { b.resize(7); }, "7 bytes, it ends inside its counts"},
      {"more sites than the array",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.site_count = 76;
         b = fx_world_bytes(w);
       },
       "76 sites, room for 75"},
      {"three sites",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.sites.resize(3);
         w.site_split = 3;
         w.threat_sites = 0;
         w.units.clear();
         b = fx_world_bytes(w);
       },
       "3 sites, a theatre needs at least 4"},
      {"split of three",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.site_split = 3;
         b = fx_world_bytes(w);
       },
       "site split 3, it must lie in 4 .. 36"},
      {"split past the sites",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.site_split = 37;
         b = fx_world_bytes(w);
       },
       "site split 37"},
      {"threat sites past the sites",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.threat_sites = 37;
         b = fx_world_bytes(w);
       },
       "37 threat sites of 36 sites"},
      {"more units than the array",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.units.resize(31);
         b = fx_world_bytes(w);
       },
       "31 units, room for 30"},
      // 16 x 75 + 36 x 15 = 1740 > 1736, both counts within the arrays.
      {"records past the block's room",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.sites.resize(75);
         w.units.resize(15);
         b = fx_world_bytes(w);
       },
       "75 sites and 15 units need 1740 bytes, the mission records have room for 1736"},
      {"one byte long", [](FxWorld &, std::vector<uint8_t> &b) { b.push_back(0); },
       "2265 bytes, its counts (36 sites, 8 units) make 2264"},
      {"one byte short", [](FxWorld &, std::vector<uint8_t> &b) { b.pop_back(); },
       "2263 bytes, its counts (36 sites, 8 units) make 2264"},
      {"a unit of no site",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.units[2].site = 40;
         b = fx_world_bytes(w);
       },
       "unit 2: site 40 of 36"},
      {"a name past the table",
       [](FxWorld &w, std::vector<uint8_t> &b) {
         w.sites[4].name = 200;
         b = fx_world_bytes(w);
       },
       "site 4: name 200 of 128"},
  };
  // 1400 + 16 x 36 + 36 x 8 bytes for the fixture's theatre.
  ASSERT_EQ(fx_world_bytes(fx_mission_world()).size(), 2264u);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FxWorld w = fx_mission_world();
    std::vector<uint8_t> bytes = fx_world_bytes(w);
    k.edit(w, bytes);
    bad_name = "BAD.WLD";
    ASSERT_TRUE(fx_game_add_file(dir, bad_name, bytes));
    ::testing::internal::CaptureStderr();
    run(refused_body);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_result, -1);
    EXPECT_NE(err.find(std::string("BAD.WLD: ") + k.message), std::string::npos) << err;
    EXPECT_EQ(sites_after, 36) << "the theatre read before was changed";
  }
}

namespace {

bool failed_after;
std::string fail_text;
uint16_t alerted;

int setup_body() {
  set_pilot();
  srand_fn(seed);
  mission_site_setup();
  failed_after = mission_failed;
  fail_text = mission_fail_text;
  alerted = 0;
  for (uint16_t i = 0; i < dg_u16(RZ_SITE_COUNT); i++) alerted += (site_w(i, SITE_FLAGS) & 0x40) != 0;
  return 0;
}

}  // namespace

// Theatres with nothing to draw from: every draw loop of the generator
// ends, either in a failed generation that says why or, where the set-up
// offers a fallback, in a mission.
TEST_F(MissionRun, TheatresWithNothingToDrawEndWithoutAHang) {
  struct Case {
    const char *what;
    uint16_t kind;
    void (*edit)(FxWorld &w);
    bool empty_scenery;
    bool fails;
    const char *message;  // part of mission_fail_text
  };
  const Case cases[] = {
      {"no site may be a primary target", 0,
       [](FxWorld &w) {
         for (int i = 3; i < 6; i++) w.sites[i].flags = 0x0801;
       },
       false, true, "no site among 3 .. 5 may be a primary target"},
      {"no open ground near any target", 0,
       [](FxWorld &w) {
         for (auto &c : w.class_grid) c = 2;
       },
       false, true, "no mission found"},
      {"no terrain object near the targets", 0, [](FxWorld &) {}, true, true, "no mission found"},
      {"no terrain object of any class", 1, [](FxWorld &) {}, true, true, "no mission found"},
      {"a theatre past the nine", 0, [](FxWorld &) {}, false, true, "the pilot's theatre 9 is not one of the nine"},
      {"no target class", 1,
       [](FxWorld &w) {
         w.class_target = {};
         w.class_target[7] = 21;
       },
       false, true, "no object class may be a target"},
      // The alert draws of the set-up: with no emitter site none is alerted.
      {"no site to alert", 0,
       [](FxWorld &w) {
         for (auto &s : w.sites) s.emitter = 0;
       },
       false, false, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    FxWorld w = fx_mission_world();
    k.edit(w);
    ASSERT_TRUE(fx_game_add_file(dir, "TR.WLD", fx_world_bytes(w)));
    std::vector<std::vector<std::vector<FxSceneryObj>>> none(5);
    ASSERT_TRUE(fx_game_add_file(dir, "TR.3DT", k.empty_scenery ? fx_3dt_bytes(none) : fx_mission_3dt()));
    pilot = Pilot{};
    pilot.kind = k.kind;
    if (std::strstr(k.what, "past the nine")) pilot.theatre = 9;
    seed = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(setup_body), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed_after, k.fails);
    if (k.fails) {
      EXPECT_NE(fail_text.find(k.message), std::string::npos) << fail_text;
      EXPECT_NE(err.find("no mission generated"), std::string::npos) << err;
    } else {
      EXPECT_EQ(alerted, 0);
    }
  }
}

namespace {

uint16_t mode_word;
int mode_after;
uint16_t mode_word_after;

int init_body() {
  mem_w16(0, LOW_MODE13_SET, mode_word);
  vga_set_mode(3);
  shell_init();
  mode_after = vga_mode();
  mode_word_after = mem_u16(0, LOW_MODE13_SET);
  return 0;
}

int entry_body() {
  mem_w16(0, LOW_FIRST_PASS, 1);
  return depot_main("");
}

int quit_body() {
  shell_init();
  host_request_quit();
  depot_tick();
  return 99;  // not reached: the tick ends the program
}

}  // namespace

// The video-mode-set word: 0 sets mode 13h and stores 1; 1 leaves the
// screen in the mode it has.
TEST_F(MissionRun, StartUpSetsTheModeOnlyOnce) {
  for (uint16_t word : {0, 1}) {
    SCOPED_TRACE(word);
    mode_word = word;
    run(init_body);
    EXPECT_EQ(mode_word_after, 1);
    EXPECT_EQ(mode_after, word == 0 ? 0x13 : 3);
  }
}

// Without the ready room in the build the entry generates the mission and
// launches it: the block holds the blob and the preset flight result, and
// the exit code follows the take-off site's flag.
TEST_F(MissionRun, EntryHandsTheMissionToTheFlight) {
  const struct {
    uint16_t kind, theatre;
    uint16_t no_score;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {3, 1, 1}};
  for (const auto &k : cases) {
    SCOPED_TRACE("kind " + std::to_string(k.kind));
    std::vector<FxPilot> roster = fx_ruzoz_initial_roster();
    roster[0].kind = k.kind;
    roster[0].theatre = k.theatre;
    roster[0].orders = 0;
    roster[0].enemy = 2;
    ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(0, 0, roster)));
    const int code = run(entry_body);
    EXPECT_EQ(comm_u16(COMM_FLIGHT_RESULT), 3);
    EXPECT_EQ(comm_u16(COMM_CRASH_CAUSE), 0);
    EXPECT_EQ(comm_u16(COMM_ENEMY_LAUNCHES), 0);
    EXPECT_EQ(comm_u16(COMM_NO_SCORE), k.no_score);
    BlobCounts c;
    BlobFault why;
    ASSERT_TRUE(blob_counts_check_mem(comm_seg(), COMM_MISSION_BLOB, RZ_SITES_MAX, RZ_UNITS_MAX, &c, &why)) << why.text;
    ASSERT_EQ(c.sites, 36);
    const uint16_t targets = uint16_t(COMM_MISSION_BLOB + blob_mission_targets_at(c.sites, c.units));
    const uint16_t tko = comm_u16(uint16_t(targets + MTARGET_REC_BASE));
    ASSERT_LT(tko, c.sites);
    EXPECT_GE(comm_u16(targets + MTARGET_REC_KIND), 1);
    const uint16_t flags = comm_u16(uint16_t(COMM_MISSION_BLOB + 8 + 16 * tko + SITE_FLAGS));
    EXPECT_EQ(code, (flags & 0x0200) ? 13 : 12);
  }
}

TEST_F(MissionRun, AClosedWindowEndsTheShellAtTheNextTick) {
  EXPECT_EQ(run(quit_body), 0);
}

namespace {

struct Training {
  uint16_t prim, sec, takeoff, landing, task, kind, bay0, bay2, bay3;
  int16_t fuel;
} got;

int training_body() {
  set_pilot();
  srand_fn(seed);
  mission_site_setup();
  EXPECT_FALSE(mission_failed) << mission_fail_text;
  got = {rec_w(RZ_PRIMARY, MTARGET_REC_SITE), rec_w(RZ_SECONDARY, MTARGET_REC_SITE), rec_w(RZ_PRIMARY, MTARGET_REC_BASE),
         rec_w(RZ_SECONDARY, MTARGET_REC_BASE), rec_w(RZ_PRIMARY, MTARGET_REC_TASK), rec_w(RZ_PRIMARY, MTARGET_REC_KIND),
         bay_store(0), bay_store(2), bay_store(3), int16_t(comm_u16(COMM_FUEL_ESTIMATE))};
  return mission_failed ? 1 : 0;
}

}  // namespace

// Training in theatre 0 flies the fixed sites with the override task and
// the training loads, whatever the draws were.
TEST_F(MissionRun, TrainingMissionsFlyTheFixedSites) {
  const struct {
    uint16_t kind, prim, sec, landing, task, bay0, bay2;
  } cases[] = {{2, 22, 8, 35, 55, 1, 5}, {3, 3, 15, 33, 5, 5, 1}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.kind);
    pilot = Pilot{};
    pilot.kind = k.kind;
    for (uint16_t sd : {4, 40}) {
      seed = sd;
      ASSERT_EQ(run(training_body), 0);
      EXPECT_EQ(got.prim, k.prim);
      EXPECT_EQ(got.sec, k.sec);
      EXPECT_EQ(got.takeoff, 34);
      EXPECT_EQ(got.landing, k.landing);
      EXPECT_EQ(got.task, k.task);
      EXPECT_EQ(got.kind, 1);
      EXPECT_EQ(got.bay0, k.bay0);
      EXPECT_EQ(got.bay2, k.bay2);
      EXPECT_EQ(got.bay3, got.fuel > 10000 ? 17 : 0);
    }
  }
}

namespace {

std::string texts[4];
uint16_t picks[3];

int helpers_body() {
  comm_w16(COMM_PILOT + PR_THEATRE, 0);
  comm_w8(COMM_NIGHT, 0);
  brief_clock_string(RZ_CLOCK_START, 0);
  texts[0] = dg_text(RZ_CLOCK_START);
  brief_clock_string(RZ_CLOCK_START, 8310);
  texts[1] = dg_text(RZ_CLOCK_START);
  comm_w8(COMM_NIGHT, 1);
  brief_clock_string(RZ_CLOCK_START, 0);
  texts[2] = dg_text(RZ_CLOCK_START);
  texts[3] = dg_text(map_grid_ref(16000, 16000));
  // Store i is worth i: 15 is the best, 14 once 15 is unavailable; with
  // every store worth 0 the ties from store 2 (the bay option) share one draw.
  comm_w16(COMM_PILOT + PR_BAY_OPTION, 0);
  picks[0] = arm_pick_weapon(3);
  dg_w8(RZ_STORE0_UNAVAILABLE + 15, 1);
  picks[1] = arm_pick_weapon(3);
  for (uint16_t i = 0; i < 16; i++) dg_w8(uint16_t(RZ_STORE_VALUES + 16 * i + 3), 0);
  comm_w16(COMM_PILOT + PR_BAY_OPTION, 1);
  srand_fn(7);
  const uint16_t expect_index = uint16_t(uint16_t(rand_fn()) % 13);  // stores 2 .. 14
  srand_fn(7);
  picks[2] = uint16_t(arm_pick_weapon(3) - 2 - expect_index);
  return 0;
}

}  // namespace

// The geometry helpers by their rules, with values worked out by hand.
TEST(MissionGeometry, BearingDistanceAndClamp) {
  const struct {
    int16_t dx, dz;
    uint16_t bearing;
  } bearings[] = {
      {0, 5, 0},           {0, -5, 0x8000},      {0, 0, 0x8000},      {5, 0, 0x4000},   {-5, 0, 0xC000},
      {100, 100, 8269},    // f = 16384: 16384 x (10240 - 1971) >> 14
      {100, 50, 11546},    // f = 8192, g = 4838, |dz| < |dx|: 4000h - g
      {-100, -50, 44314},  // C000h - g
      {50, -100, 0x8000 - 4838},
  };
  for (const auto &b : bearings) EXPECT_EQ(mission_bearing(b.dx, b.dz), b.bearing) << b.dx << "," << b.dz;
  EXPECT_EQ(dist_approx_xy(3, -4), 5);
  EXPECT_EQ(dist_approx_xy(-32768, 0), 0x7FFF);
  EXPECT_EQ(dist_approx_xy(30000, 30000), 0x7FFF);  // 45000 turns negative
  EXPECT_EQ(mission_clamp_hi(int16_t(40000), 2112, 30655), 30655);
  EXPECT_EQ(mission_clamp_hi(-100, 2112, 30655), 2112);
  EXPECT_EQ(mission_clamp_hi(5000, 2112, 30655), 5000);
  EXPECT_EQ(mission_clamp_hi(31000, 2112, 30655), 30655);
}

TEST_F(MissionRun, ClockTextsGridReferencesAndWeaponPicks) {
  run(helpers_body);
  EXPECT_EQ(texts[0], "06:00");
  EXPECT_EQ(texts[1], "10:35");  // 4 h 37 min after 06:00, minutes down to five
  EXPECT_EQ(texts[2], "18:00");  // night adds two hours and a ten
  EXPECT_EQ(texts[3], "BY56");   // column 9 + 6, row 9 + 4 on "AZ00"
  EXPECT_EQ(picks[0], 15);
  EXPECT_EQ(picks[1], 14);
  EXPECT_EQ(picks[2], 0);
}

namespace {

struct Aircraft {
  bool kind5;
  int16_t special;
  uint16_t prim, site0, flags0, endurance0, base, base_flags, x0, time;
  int expect_time;
  std::string grid, expect_grid;
} ac;

// Task row 0 made an intercept (kind 5): unit 0 becomes the target
// aircraft, placed at a base of the defence network.
int aircraft_body() {
  set_pilot();
  srand_fn(seed);
  mission_site_setup();
  dg_w16(RZ_TASK_TABLE + TASK_KIND, 5);
  srand_fn(seed);
  mission_site_setup();
  EXPECT_FALSE(mission_failed) << mission_fail_text;
  const uint16_t p = rec_w(RZ_PRIMARY, MTARGET_REC_SITE), b = dg_u16(RZ_TARGET_AC_SITE);
  ac.kind5 = rec_w(RZ_PRIMARY, MTARGET_REC_KIND) == 5;
  if (!ac.kind5) return 0;
  ac.special = dg_s16(RZ_SPECIAL_UNIT);
  ac.prim = p;
  ac.site0 = unit_w(0, UNIT_SITE);
  ac.flags0 = unit_w(0, UNIT_FLAGS);
  ac.endurance0 = unit_w(0, UNIT_ENDURANCE);
  ac.base = b;
  ac.base_flags = b < 36 ? site_w(b, SITE_FLAGS) : 0xFFFF;
  ac.x0 = uint16_t(unit_w(0, UNIT_X) - site_w(b, SITE_X));
  ac.time = rec_w(RZ_PRIMARY, MTARGET_REC_TIME);
  ac.expect_time = (site_dist(b, p) / ((FX_CRUISE >> 6) * 3)) >> 4;
  ac.grid = dg_text(RZ_TARGET_AC_GRID);
  ac.expect_grid = grid_of(site_w(b, SITE_X), site_w(b, SITE_Z));
  return 0;
}

}  // namespace

TEST_F(MissionRun, AnInterceptPlacesTheTargetAircraftAtABase) {
  int intercepts = 0;
  for (uint16_t sd = 1; sd <= 12; sd++) {
    SCOPED_TRACE(sd);
    pilot = Pilot{};
    seed = sd;
    ac = Aircraft{};
    ASSERT_EQ(run(aircraft_body), 0);
    if (!ac.kind5) continue;
    intercepts++;
    EXPECT_EQ(ac.special, 0);
    EXPECT_EQ(ac.site0, ac.prim);
    EXPECT_EQ(ac.flags0 & 0x0407, 0x0407);
    EXPECT_EQ(ac.endurance0, UNIT_ENDURANCE_WAIT);
    EXPECT_LT(ac.base, 6);  // a site of the defence network
    EXPECT_EQ(ac.base_flags & 0x0101, 1);
    EXPECT_EQ(ac.x0, 9);    // placed on its base, then heading for the target
    EXPECT_EQ(ac.time, ac.expect_time);
    EXPECT_EQ(ac.grid, ac.expect_grid);
  }
  EXPECT_GT(intercepts, 0) << "no seed drew the intercept task";
}

namespace {

uint16_t ac_kind;
struct AircraftTask {
  bool drawn;
  int16_t special;
  uint16_t prim, takeoff, site0, flags0, endurance0, type0, target_site, base_hb, x0_off, time;
  int expect_time;
} at;

// Task row 0 made a task of kind ac_kind with the aircraft type -3 in its
// extra word.
int aircraft_kind_body() {
  set_pilot();
  srand_fn(seed);
  mission_site_setup();
  dg_w16(RZ_TASK_TABLE + TASK_KIND, ac_kind);
  dg_w16(RZ_TASK_TABLE + TASK_EXTRA, uint16_t(-3));
  dg_w16(RZ_TARGET_AC_SITE, 0xFFFF);
  srand_fn(seed);
  mission_site_setup();
  EXPECT_FALSE(mission_failed) << mission_fail_text;
  at = {};
  at.drawn = rec_w(RZ_PRIMARY, MTARGET_REC_KIND) == ac_kind;
  if (!at.drawn) return 0;
  const uint16_t p = rec_w(RZ_PRIMARY, MTARGET_REC_SITE), b = dg_u16(RZ_TARGET_AC_SITE);
  at.special = dg_s16(RZ_SPECIAL_UNIT);
  at.prim = p;
  at.takeoff = rec_w(RZ_PRIMARY, MTARGET_REC_BASE);
  at.site0 = unit_w(0, UNIT_SITE);
  at.flags0 = unit_w(0, UNIT_FLAGS);
  at.endurance0 = unit_w(0, UNIT_ENDURANCE);
  at.type0 = unit_w(0, UNIT_TYPE);
  at.target_site = b;
  if (ac_kind == 6) {
    at.base_hb = uint8_t(site_w(b, SITE_FLAGS) >> 8);
    at.x0_off = uint16_t(unit_w(0, UNIT_X) - site_w(b, SITE_X));
    at.expect_time = (site_dist(b, p) / ((FX_CRUISE >> 5) & ~1)) >> 4;
  } else {
    at.x0_off = uint16_t(unit_w(0, UNIT_X) - site_w(p, SITE_X));
  }
  at.time = rec_w(RZ_PRIMARY, MTARGET_REC_TIME);
  return 0;
}

}  // namespace

// Escort, ferry and patrol tasks (kinds 6 to 8): unit 0 of the task's
// aircraft type placed by the rule of its kind, waiting at its base.
TEST_F(MissionRun, AircraftTasksPlaceUnitZeroByTheirKind) {
  for (uint16_t kind : {6, 7, 8}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    ac_kind = kind;
    int drawn = 0;
    for (uint16_t sd = 1; sd <= 12; sd++) {
      SCOPED_TRACE(sd);
      pilot = Pilot{};
      seed = sd;
      ASSERT_EQ(run(aircraft_kind_body), 0);
      if (!at.drawn) continue;
      drawn++;
      EXPECT_EQ(at.special, 0);
      EXPECT_EQ(at.endurance0, UNIT_ENDURANCE_WAIT);
      EXPECT_EQ(at.type0, 3);
      EXPECT_EQ(at.x0_off, 9);
      if (kind == 6) {
        // From an airfield other than the take-off site, toward the target.
        EXPECT_TRUE((at.base_hb & 5) && !(at.base_hb & 0x0A)) << at.base_hb;
        EXPECT_NE(at.target_site, at.takeoff);
        EXPECT_EQ(at.site0, at.prim);
        EXPECT_EQ(at.flags0 & 0x0407, 0x0407);
        EXPECT_EQ(at.time, at.expect_time);
      } else if (kind == 7) {
        // On the target, heading for the airfield; the target site noted.
        EXPECT_EQ(at.target_site, at.prim);
        EXPECT_NE(at.site0, at.prim);
        EXPECT_EQ(at.flags0 & 0x0407, 0x0407);
      } else {
        EXPECT_EQ(at.target_site, at.prim);
        EXPECT_EQ(at.site0, at.prim);
        EXPECT_EQ(at.flags0 & 0x0443, 0x0443);
      }
    }
    EXPECT_GT(drawn, 0) << "no seed drew the task";
  }
}

// A missing world file leaves the theatre as it was; a FIFO in its place
// is refused by name without being opened for reading.
TEST_F(MissionRun, AMissingOrIrregularWorldFileKeepsTheTheatre) {
  ASSERT_EQ(mkfifo((dir + "/PIPE.WLD").c_str(), 0600), 0);
  const struct {
    const char *name;
    int result;
  } cases[] = {{"NONE.WLD", 0}, {"PIPE.WLD", -1}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    bad_name = k.name;
    ::testing::internal::CaptureStderr();
    run(refused_body);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_result, k.result);
    EXPECT_EQ(sites_after, 36);
    if (k.result < 0) {
      EXPECT_NE(err.find("PIPE.WLD: not a regular file"), std::string::npos) << err;
    }
  }
}
