// The whole game on a synthetic folder made by k390-make-game-folder: the
// tool's refusals, and one game played headless by a key script from the
// set-up through a flight and its debriefing back to the shell, checked by
// its exit code, the chain's trace, ROSTER.FIL and the error log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "fixtures/game_folder.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/sorty_image.h"
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"
#include "fixtures/world_file.h"
#include "shell/ruzoz_dg.h"
#include "platform/prog.h"
#include "render3d/sorty_dg.h"
#include "shell/zad_dg.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

FxRun make_folder(const std::string &dir) { return fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {dir}, 60); }

TEST(MakeGameFolder, WritesEveryChainFileIntoANewOrEmptyFolder) {
  const std::string root = fx_temp_dir("mkgame");
  ASSERT_FALSE(root.empty());
  for (const std::string &dir : {root + "/new", root}) {
    SCOPED_TRACE(dir);
    if (dir == root) fx_remove_tree(root + "/new");
    const FxRun r = make_folder(dir);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char *f : fx_game_files) EXPECT_TRUE(exists(dir + "/" + f)) << f;
    for (const char *f : {"FMDRVR.390", "FMDRVR.LOG", "VORNLOGO.SS", "ROSTER.FIL", "SPEECH.390", "GLSMR.3DX",
                          "PHOTO.3DX", "TR.3DX", "TR.3DG", "TR.3DT", "TR.WLD", "256PIT.PIC", "ORDNANCE.PIC"})
      EXPECT_TRUE(exists(dir + "/" + f)) << f;
    // Nothing is left under a temporary name beside it.
    const FxRun again = fx_run_program("/bin/sh", {"-c", "ls -a " + root + " | grep -c tmp"}, 10);
    EXPECT_EQ(again.out, "0\n");
  }
  // The game program finds the folder complete.
  const FxRun check = fx_run_program(K390_VIVID_BIN, {"--check", "--game-dir", root}, 60);
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  fx_remove_tree(root);
}

TEST(MakeGameFolder, RefusesAFolderWithFilesAndAPathThatIsNoFolder) {
  const std::string root = fx_temp_dir("mkgame");
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(fx_write_file(root + "/keep.txt", "x", 1));
  struct Case {
    std::string dir, why;
  } cases[] = {{root, "not empty"}, {root + "/keep.txt", "not a folder"}};
  for (const Case &c : cases) {
    const FxRun r = make_folder(c.dir);
    EXPECT_EQ(r.code, 1) << c.dir;
    EXPECT_NE(r.err.find(c.dir + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
  EXPECT_EQ(fx_read_file(root + "/keep.txt"), "x");
  const FxRun r = fx_run_program("/bin/sh", {"-c", "ls -A " + root}, 10);
  EXPECT_EQ(r.out, "keep.txt\n");
  fx_remove_tree(root);
}

uint16_t u16(const std::string &s, size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

// The programs the chain ran, in order, with their tails.
std::vector<std::string> exec_lines(const std::string &out) {
  std::vector<std::string> v;
  size_t at = 0;
  while ((at = out.find("[chain] EXEC ", at)) != std::string::npos) {
    const size_t end = out.find('\n', at);
    std::string line = out.substr(at + 13, end - at - 13);
    // "NAME.EXE    tail "..."" as "NAME.EXE ...".
    const size_t sp = line.find(' ');
    const size_t q = line.find('"');
    v.push_back(line.substr(0, sp) + " " + line.substr(q + 1, line.size() - q - 2));
    at = end;
  }
  return v;
}

// One "[SORTY] event" line of the flight's trace.
// The word the folder's debriefing image holds at off (the last plant over
// it wins, as the image is built).
uint16_t zad_word(uint16_t off) {
  const FxGameFolderOptions o = fx_whole_game_options();
  uint16_t v = 0;
  for (const FxPlant &p : o.spec[PROG_ZAD].dgroup_plants)
    if (off >= p.off && off + 1u < p.off + p.bytes.size())
      v = uint16_t(p.bytes[off - p.off] | p.bytes[off - p.off + 1] << 8);
  return v;
}

// The text the folder's flight image holds at off (the last plant over
// it wins), up to its terminator.
std::string sorty_text(uint16_t off) {
  const FxGameFolderOptions o = fx_whole_game_options();
  std::string t;
  for (uint16_t at = off; t.size() < 80; at++) {
    int b = -1;
    for (const FxPlant &p : o.spec[PROG_SORTY].dgroup_plants)
      if (at >= p.off && at < p.off + p.bytes.size()) b = p.bytes[at - p.off];
    if (b <= 0) break;
    t += char(b);
  }
  return t;
}

// The texts of the flight's "[SORTY] message" lines, in order.
std::vector<std::string> flight_messages(const std::string &out) {
  std::vector<std::string> v;
  const std::string head = "[SORTY] message \"";
  size_t at = 0;
  while ((at = out.find(head, at)) != std::string::npos) {
    at += head.size();
    const size_t end = out.find("\" at clock ", at);
    if (end == std::string::npos) break;
    v.push_back(out.substr(at, end - at));
    at = end;
  }
  return v;
}

struct FlightEvent {
  unsigned code = 0, value = 0, clock = 0, x = 0, z = 0, heading = 0, alt = 0;
  bool primary = false, secondary = false;
};

std::vector<FlightEvent> flight_events(const std::string &out) {
  std::vector<FlightEvent> v;
  size_t at = 0;
  while ((at = out.find("[SORTY] event ", at)) != std::string::npos) {
    const std::string line = out.substr(at, out.find('\n', at) - at);
    FlightEvent e;
    std::sscanf(line.c_str(), "[SORTY] event %u", &e.code);
    const size_t m = line.find(", value ");
    if (m != std::string::npos)
      std::sscanf(line.c_str() + m, ", value %u, clock %u, map %u,%u, heading %x, altitude %u", &e.value, &e.clock, &e.x,
                  &e.z, &e.heading, &e.alt);
    e.primary = line.find("(primary target)") != std::string::npos;
    e.secondary = line.find("(secondary target)") != std::string::npos;
    v.push_back(e);
    at += line.size();
  }
  return v;
}

// The bearing from map point (x, z) to (tx, tz) as the flight measures
// headings: 0 along +z of the world (map z falling), 4000h along +x.
uint16_t bearing(unsigned x, unsigned z, unsigned tx, unsigned tz) {
  const double a = std::atan2(double(tx) - double(x), double(z) - double(tz));
  return uint16_t(std::lround(a * 32768 / std::acos(-1.0)) & 0xFFFF);
}

TEST(WholeGame, OneMissionFromTheSetUpToTheDebriefingAndBackToTheShell) {
  const std::string root = fx_temp_dir("wholegame");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs";
  ASSERT_EQ(make_folder(game).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--headless", "--trace"}, 600, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", fx_whole_game_keys},
                                  {"K390_LOG_DIR", logs.c_str()}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Set-up answers 24h, the AdLib letter goes to the logo, the drivers are
  // bound after it; the kind-0 mission starts in the air, so the shell's
  // 0Dh goes straight to the flight without title-2; the flight's non-zero
  // code and the debriefing's 23h go round to the shell, which is quit.
  const std::vector<std::string> want = {
      "REVAZ.EXE ",   "HGT_LOGO.EXE  A", "RIZIVO.EXE  title-1 title-2 title-3a credit c-pit bunker",
      "RELAY.EXE  0", "RUZOZ.EXE ",      "RELAY.EXE  1",
      "SORTY.EXE ",   "RELAY.EXE  2",    "ZAD.EXE ",
      "RELAY.EXE  0", "RUZOZ.EXE ",
  };
  EXPECT_EQ(exec_lines(r.out), want) << r.out;
  for (const char *line : {"REVAZ.EXE exit code 24h", "HGT_LOGO.EXE exit code 00h",
                           "sound: FMDRVR.390 bound", "RUZOZ.EXE exit code 0Dh", "ZAD.EXE exit code 23h",
                           "quit: RUZOZ returned 0"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("SORTY.EXE exit code 00h"), std::string::npos) << r.out;
  // A normal quit leaves the error log empty.
  EXPECT_EQ(fx_read_file(logs + "/k390.log"), "");

  // ROSTER.FIL: the new pilot in its row and current; the byte kept as
  // read; the other rows as the shell's image held them.
  const std::string roster = fx_read_file(game + "/ROSTER.FIL");
  ASSERT_EQ(roster.size(), size_t(2 + 10 * PR_BYTES));
  EXPECT_EQ(uint8_t(roster[0]), FX_WHOLE_PILOT_ROW);
  EXPECT_EQ(uint8_t(roster[1]), FX_RUZOZ_KEPT_BYTE);
  const std::vector<FxPilot> initial = fx_ruzoz_initial_roster();
  for (int k = 0; k < 10; k++) {
    if (k == FX_WHOLE_PILOT_ROW) continue;
    const std::vector<uint8_t> b = fx_pilot_bytes(initial[size_t(k)]);
    EXPECT_EQ(roster.substr(size_t(2 + PR_BYTES * k), PR_BYTES), std::string(b.begin(), b.end())) << k;
  }
  const size_t p = size_t(2 + PR_BYTES * FX_WHOLE_PILOT_ROW);
  EXPECT_EQ(std::string(roster.c_str() + p + PR_NAME), FX_WHOLE_PILOT);
  EXPECT_EQ(u16(roster, p + PR_SLOT), FX_WHOLE_PILOT_ROW);
  EXPECT_EQ(u16(roster, p + PR_STATUS), 0);
  // The orders screen set the renamed row's setting 2 and kind 3 to 0 and 0.
  EXPECT_EQ(u16(roster, p + PR_ORDERS_SETTING), 0);
  EXPECT_EQ(u16(roster, p + PR_MISSION_KIND), 0);
  // The flight ends with the ejection (end code 0);
  // the debriefing counts one mission, and with orders setting 0 each
  // clock mark logged over open ground scores, so the pilot's first score
  // is above 0 and is his last, best and career score at once, as ZAD's
  // trace shows it.
  const uint16_t last = u16(roster, p + PR_LAST);
  EXPECT_EQ(u16(roster, p + PR_MISSIONS), 1);
  EXPECT_GT(last, 0);
  EXPECT_EQ(u16(roster, p + PR_BEST), last);
  EXPECT_EQ(uint32_t(u16(roster, p + PR_CAREER) | u16(roster, p + PR_CAREER + 2) << 16), last);

  // The flight as its trace tells it: the aircraft takes off; the heat
  // seeker of bay 0 goes first and kills an air unit; on the run-in (the
  // last event before the first bomb) its heading is within 8 degrees of
  // the bearing to the nearer target; two bombs go from bay 2; it ends with
  // the pilot down after the ejection.
  const FxWorld world = fx_place_world();
  unsigned tx[2] = {}, tz[2] = {};
  const size_t tl = r.out.find("[SORTY] targets: ");
  ASSERT_NE(tl, std::string::npos) << r.out;
  unsigned ps = 0, ss = 0, base = 0, fuel = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + tl,
                        "[SORTY] targets: primary site %u at map %u,%u, secondary site %u at map %u,%u, take-off site %u, "
                        "fuel estimate %u",
                        &ps, &tx[0], &tz[0], &ss, &tx[1], &tz[1], &base, &fuel),
            8);
  // The secondary target is one of the planted site targets (the primary
  // is a terrain object the generator places).
  bool planted = false;
  for (const FxSite &site : world.sites) planted |= site.x == tx[1] && site.z == tz[1];
  EXPECT_TRUE(planted) << tx[1] << "," << tz[1];
  const size_t take_off = r.out.find("[SORTY] take-off at clock ");
  EXPECT_NE(take_off, std::string::npos) << r.out;
  const std::vector<FlightEvent> events = flight_events(r.out);
  size_t first_release = events.size();
  for (size_t i = 0; i < events.size() && first_release == events.size(); i++)
    if (events[i].code == 4 && events[i].value == 2) first_release = i;
  ASSERT_LT(first_release, events.size()) << "no bomb release in the event log\n" << r.out;
  ASSERT_GT(first_release, 0u);
  EXPECT_LT(take_off, r.out.find("[SORTY] event 4 ")) << "released before the take-off";
  std::vector<unsigned> bays, kills;
  for (size_t i = 0; i < events.size(); i++) {
    if (events[i].code == 4) bays.push_back(events[i].value);
    if (events[i].code == 3) kills.push_back(unsigned(i));
  }
  EXPECT_EQ(bays, (std::vector<unsigned>{0, 2, 2}));
  ASSERT_EQ(kills.size(), 1u) << r.out;
  EXPECT_LT(kills[0], first_release) << "the air unit fell after the bombs";
  const FlightEvent &run_in = events[first_release - 1];
  double nearest = 1e9;
  uint16_t to_target = 0;
  for (int k = 0; k < 2; k++) {
    const double d = std::hypot(double(tx[k]) - run_in.x, double(tz[k]) - run_in.z);
    if (d < nearest) nearest = d, to_target = bearing(run_in.x, run_in.z, tx[k], tz[k]);
  }
  const int16_t off = int16_t(uint16_t(run_in.heading - to_target));
  EXPECT_LE(std::abs(off), 0x05B0) << "heading " << std::hex << run_in.heading << ", bearing " << to_target;
  EXPECT_NE(r.out.find("[SORTY] end: code 0, the pilot came down after the ejection"), std::string::npos) << r.out;

  // The enemy runs. The ground radars see the flight: the first detection
  // by a site posts its label and the image's detection fragment. The
  // enemy aircraft find it, close in and fire their heat seekers (the
  // class the theatre gives them), whose hits are logged with that class
  // and posted as the image's hit text and the class's name; the flight
  // goes on to its releases and the ejection all the same.
  const std::string detects = sorty_text(SORTY_TEXT_DETECTED);
  ASSERT_FALSE(detects.empty());
  const std::vector<std::string> messages = flight_messages(r.out);
  int detections = 0;
  for (const std::string &m : messages)
    detections += m.size() > detects.size() && m.compare(m.size() - detects.size(), detects.size(), detects) == 0;
  // Each scanned site reports its first detection once.
  EXPECT_GE(detections, 1) << r.out;
  EXPECT_LE(detections, world.threat_sites) << r.out;
  const std::string hit_by = sorty_text(TXT_HIT_BY) +
                             sorty_text(uint16_t(SORTY_WEAPON_CLASS_REC + SORTY_WEAPON_CLASS_REC_SIZE * FX_PLACE_MISSILE +
                                                 WCLASS_NAME));
  int hits = 0;
  for (const FlightEvent &e : events)
    if (e.code == 5) {
      hits++;
      EXPECT_EQ(e.value, FX_PLACE_MISSILE) << "a missile hit not by the air units' class";
    }
  EXPECT_GE(hits, 1) << r.out;
  EXPECT_EQ(std::count(messages.begin(), messages.end(), hit_by), hits) << hit_by << "\n" << r.out;

  // The score by the debriefing's rule for these events: orders setting 0
  // gives 1 for every clock mark over ground class 0 and the planted 100
  // for a primary-target event; a plain destroyed object (code 2) scores
  // by its kind and ground the civil, kind-bit-7 or kind point word, which
  // the folder plants alike at setting 0; every factor is eight eighths;
  // then the fuel estimate's factor.
  const uint16_t object_points = zad_word(ZAD_PT_CIVIL);
  EXPECT_EQ(zad_word(ZAD_PT_KIND7), object_points);
  for (uint16_t k = 0; k < 16; k++) EXPECT_EQ(zad_word(uint16_t(ZAD_PT_KINDS + 2 * k)), object_points) << k;
  // An air unit killed (code 3, not a target, v bit 7 clear) scores by the
  // home site the debriefing's table gives its value: none, T(0DC8h) at
  // setting 0; any other, the one word F(0DDAh).
  uint32_t sum = 0;
  for (const FlightEvent &e : events) {
    const uint8_t cls = world.class_grid[((e.z >> 7) & 0xF0) + ((e.x >> 7) >> 4)] & 3;
    if (e.code == 9 && cls == 0) sum += 1;
    if (e.primary && (e.code <= 3 || (e.code >= 10 && e.code <= 12))) sum += 100;
    if (e.code == 2 && !e.primary && !e.secondary) sum += object_points;
    if (e.code == 3 && !e.primary && !e.secondary) {
      EXPECT_EQ(e.value & 0x80, 0u) << "a flagged kill";
      const uint16_t home = zad_word(uint16_t(ZAD_AIR_SITE_WORDS + 32 * (e.value & 0x7F)));
      sum += int16_t(zad_word(home == 0xFFFF ? ZAD_PT_AIR_NO_SITE : ZAD_PT_AIR_OTHER));
    }
    // Releases (4) and missile hits (5) score nothing.
    EXPECT_TRUE(e.code == 2 || e.code == 3 || e.code == 4 || e.code == 5 || e.code == 8 || e.code == 9 || e.primary)
        << "event " << e.code << ": not in this check's score";
  }
  EXPECT_GT(sum, 0u);
  // The pilot comes down where the flight logged its end (the last code-8
  // record), over friendly ground (class not 0): the debriefing shows his
  // rescue, not his capture, and scales the score by that ground's factor.
  ASSERT_FALSE(events.empty());
  const FlightEvent &end = events.back();
  ASSERT_EQ(end.code, 8u) << r.out;
  const uint8_t landing = world.class_grid[((end.z >> 11) << 4) + (end.x >> 11)] & 3;
  EXPECT_NE(landing, 0) << "ejected over enemy ground at " << end.x << "," << end.z;
  const uint32_t landed = sum * zad_word(uint16_t(ZAD_F_LANDING + 2 * landing)) / 8;
  const uint32_t eighths = fuel >= 11500 ? 11 : fuel >= 9000 ? 10 : fuel >= 7000 ? 9 : 8;
  EXPECT_EQ(last, landed * eighths / 8) << "sum " << sum << ", fuel estimate " << fuel;
  // The roster row: one more mission, the score as the last, the better
  // of it and the old best, the career grown by it.
  const FxPilot &before = initial[size_t(FX_WHOLE_PILOT_ROW)];
  EXPECT_EQ(u16(roster, p + PR_MISSIONS), before.missions + 1);
  EXPECT_EQ(u16(roster, p + PR_BEST), std::max<uint16_t>(before.best, last));
  EXPECT_EQ(uint32_t(u16(roster, p + PR_CAREER) | u16(roster, p + PR_CAREER + 2) << 16), before.career + last);

  // A rescued pilot is promoted one rank when, for some rank from his own
  // up to 5, his career score, missions and average reach that rank's
  // thresholds (a capture would withhold it).
  const uint32_t career = before.career + last, missions = before.missions + 1u, average = career / missions;
  bool promoted = false;
  for (int j = 5; j >= before.rank && !promoted; j--)
    promoted = (career >= 65536 || career >= zad_word(uint16_t(ZAD_PROMO_CAREER + 2 * j))) &&
               missions >= zad_word(uint16_t(ZAD_PROMO_MISSIONS + 2 * j)) &&
               (average >= 65536 || average >= zad_word(uint16_t(ZAD_PROMO_AVERAGE + 2 * j)));
  EXPECT_TRUE(promoted) << "the folder's first flight earns no promotion";
  const unsigned rank = before.rank + (promoted ? 1u : 0u);
  EXPECT_EQ(u16(roster, p + PR_RANK), rank);
  const std::string traced = "[ZAD] pilot record: missions=1 last=" + std::to_string(last) +
                             " best=" + std::to_string(last) + " career=" + std::to_string(last) +
                             " status=0 rank=" + std::to_string(rank);
  EXPECT_NE(r.out.find(traced), std::string::npos) << traced << "\n" << r.out;
  fx_remove_tree(root);
}

// The key script's times from `from` on, shifted by `by` seconds.
std::string shifted_keys(const std::string &keys, double from, double by) {
  std::string out;
  size_t at = 0;
  while (at < keys.size()) {
    size_t end = keys.find(',', at);
    if (end == std::string::npos) end = keys.size();
    const std::string entry = keys.substr(at, end - at);
    const size_t colon = entry.find(':');
    const double t = std::stod(entry.substr(0, colon));
    if (t >= from) {
      char time[32];
      std::snprintf(time, sizeof time, "%g", t + by);
      out += (out.empty() ? "" : ",") + std::string(time) + entry.substr(colon);
    }
    at = end + 1;
  }
  return out;
}

// Two missions on the new pilot: back in the shell after the first
// debriefing, the ready room's second item (Left five times to the first,
// Right once) sets up another mission, which is briefed, armed, flown and
// debriefed with the first one's keys. ROSTER.FIL's row then holds both
// flights: two missions, the second score last, the better one best, and
// their sum as the career score, as ZAD's two trace lines give them.
TEST(WholeGame, TwoMissionsOnOnePilotAreBothInTheRoster) {
  const std::string root = fx_temp_dir("wholegame");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs";
  ASSERT_EQ(make_folder(game).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  const std::string one = fx_whole_game_keys;
  const size_t quit = one.find(",235:38+10");
  ASSERT_NE(quit, std::string::npos);
  // The first round's keys from the mission's generation on, 188 s later.
  const std::string keys = one.substr(0, quit) + ",225:4B,225.5:4B,226:4B,226.5:4B,227:4B,227.5:4D,228:1C," +
                           shifted_keys(one.substr(0, quit), 42, 188) + ",423:38+10,424:15";
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--headless", "--trace"}, 900, root,
                                 {{"K390_VCLOCK", "1"},
                                  {"K390_KEYS", keys.c_str()},
                                  {"K390_LOG_DIR", logs.c_str()}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<std::string> execs = exec_lines(r.out);
  EXPECT_EQ(std::count(execs.begin(), execs.end(), "ZAD.EXE "), 2) << r.out;
  EXPECT_NE(r.out.find("quit: RUZOZ returned 0"), std::string::npos) << r.out;
  EXPECT_EQ(fx_read_file(logs + "/k390.log"), "");

  // The scores of the two flights, from ZAD's lines.
  unsigned last[2] = {0, 0};
  size_t at = 0;
  for (int m = 1; m <= 2; m++) {
    const std::string head = "[ZAD] pilot record: missions=" + std::to_string(m) + " last=";
    at = r.out.find(head, at);
    ASSERT_NE(at, std::string::npos) << head << "\n" << r.out;
    last[m - 1] = unsigned(std::stoul(r.out.substr(at + head.size())));
    at += head.size();
  }
  EXPECT_GT(last[0], 0u);
  EXPECT_GT(last[1], 0u);
  const std::string roster = fx_read_file(game + "/ROSTER.FIL");
  ASSERT_EQ(roster.size(), size_t(2 + 10 * PR_BYTES));
  EXPECT_EQ(uint8_t(roster[0]), FX_WHOLE_PILOT_ROW);
  const size_t p = size_t(2 + PR_BYTES * FX_WHOLE_PILOT_ROW);
  EXPECT_EQ(std::string(roster.c_str() + p + PR_NAME), FX_WHOLE_PILOT);
  EXPECT_EQ(u16(roster, p + PR_MISSIONS), 2);
  EXPECT_EQ(u16(roster, p + PR_LAST), last[1]);
  EXPECT_EQ(u16(roster, p + PR_BEST), std::max(last[0], last[1]));
  EXPECT_EQ(uint32_t(u16(roster, p + PR_CAREER) | u16(roster, p + PR_CAREER + 2) << 16), last[0] + last[1]);
  fx_remove_tree(root);
}

// "y" at the flight's quit requester ends the whole game, as the original
// did: the flight returns 0 and the chain ends there.
TEST(WholeGame, YesAtTheFlightsQuitRequesterEndsTheGame) {
  const std::string root = fx_temp_dir("wholegame");
  ASSERT_FALSE(root.empty());
  const std::string game = root + "/game", logs = root + "/logs";
  ASSERT_EQ(make_folder(game).code, 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
  std::string keys = fx_whole_game_keys;
  keys = keys.substr(0, keys.find("84:4Dp")) + "84:38+10,85:15";
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--game-dir", game, "--headless", "--trace"}, 600, root,
                                 {{"K390_VCLOCK", "1"}, {"K390_KEYS", keys.c_str()}, {"K390_LOG_DIR", logs.c_str()}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SORTY.EXE exit code 00h"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("quit: SORTY returned 0"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("EXEC ZAD.EXE"), std::string::npos) << r.out;
  EXPECT_EQ(fx_read_file(logs + "/k390.log"), "");
  fx_remove_tree(root);
}

}  // namespace
