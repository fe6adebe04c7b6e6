// The pilot roster: ROSTER.FIL read, checked and synchronised at the
// shell's start, saved atomically, and the roster screen driven by keys (a
// new pilot typed, a retired one refused, another chosen and its options
// set), with the file read back byte for byte.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <algorithm>
#include <climits>
#include <cstring>
#include "ruzoz_test_util.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/test_dirs.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/save_file.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/proglib.h"

namespace {

struct Roster : RuzozRun {};

std::vector<uint8_t> pilot_block() {
  std::vector<uint8_t> v(80);
  mem_read(comm_seg(), COMM_PILOT, v.data(), 80);
  return v;
}

std::vector<uint8_t> roster_in_dgroup() {
  std::vector<uint8_t> v(802);
  mem_read(cur_dgroup, RZ_ROSTER_HEADER, v.data(), 2);
  mem_read(cur_dgroup, RZ_ROSTER, v.data() + 2, 800);
  return v;
}

std::vector<std::string> roster_names(const std::string &dir) {
  std::vector<std::string> v;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strncasecmp(e->d_name, "roster.fil", 10) == 0) v.push_back(e->d_name);
    closedir(d);
  }
  return v;
}

// The saved roster as the shell's start leaves it: bay options read as
// their low bit, and a bay pilot's kind 0 or 2 raised by one.
std::vector<FxPilot> synced(std::vector<FxPilot> v) {
  for (FxPilot &p : v) {
    p.bay &= 1;
    if (p.bay && (p.kind == 0 || p.kind == 2)) p.kind++;
  }
  return v;
}

std::vector<uint8_t> pilot_out;
std::vector<uint8_t> dgroup_out;
uint16_t first_run;
const std::vector<uint8_t> *flight_pilot;

int sync_body() {
  ruzoz_setup();
  mem_w16(0, LOW_FIRST_PASS, first_run);
  if (flight_pilot) mem_write(comm_seg(), COMM_PILOT, flight_pilot->data(), 80);
  roster_startup_sync();
  pilot_out = pilot_block();
  dgroup_out = roster_in_dgroup();
  return 0;
}

TEST_F(Roster, StartWithoutAFileWritesTheInitialRoster) {
  first_run = 1;
  flight_pilot = nullptr;
  ASSERT_EQ(run(sync_body), 0);
  const std::vector<FxPilot> initial = fx_ruzoz_initial_roster();
  EXPECT_EQ(pilot_out, fx_pilot_bytes(initial[0]));
  // No file was there: it is created under the write name's spelling.
  EXPECT_EQ(roster_names(dir), std::vector<std::string>{"roster.fil"});
  EXPECT_EQ(read_bytes(file("roster.fil")), fx_roster_file(0, 0, initial));
}

TEST_F(Roster, FirstRunTakesTheHeadersPilotAndKeepsTheFilesSpelling) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved)));
  first_run = 1;
  flight_pilot = nullptr;
  ASSERT_EQ(run(sync_body), 0);
  const std::vector<FxPilot> want = synced(saved);
  EXPECT_EQ(want[7].bay, 1);
  EXPECT_EQ(want[8].kind, 1);
  EXPECT_EQ(pilot_out, fx_pilot_bytes(want[2]));
  EXPECT_EQ(dgroup_out, fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, want));
  EXPECT_EQ(roster_names(dir), std::vector<std::string>{"ROSTER.FIL"});
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, want));
}

TEST_F(Roster, AfterAFlightThePilotGoesBackIntoItsRow) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved)));
  FxPilot flown = saved[3];
  flown.career += 500;
  flown.missions++;
  flown.last = 77;
  const std::vector<uint8_t> block = fx_pilot_bytes(flown);
  first_run = 0;
  flight_pilot = &block;
  ASSERT_EQ(run(sync_body), 0);
  std::vector<FxPilot> want = synced(saved);
  want[3] = flown;
  EXPECT_EQ(pilot_out, block);
  // The header byte is the working pilot's slot.
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), fx_roster_file(3, FX_RUZOZ_KEPT_BYTE, want));
}

// A file longer than the format is read as far as the roster goes and
// kept until the player saves (its tail would be lost).
TEST_F(Roster, ALongerFileIsToldAndNotWrittenOver) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  std::vector<uint8_t> long_file = fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved);
  long_file.insert(long_file.end(), {1, 2, 3});
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", long_file));
  first_run = 1;
  flight_pilot = nullptr;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run(sync_body), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ROSTER.FIL: more than the 802 bytes that belong"), std::string::npos) << err;
  EXPECT_NE(err.find("not written over"), std::string::npos) << err;
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), long_file);
  EXPECT_EQ(dgroup_out, fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, synced(saved)));
}

// A record whose fields are out of range is mended where it is wrong, a
// file cut short is read as far as it goes (the rest the initial roster's),
// and the roster saved as any other, so the flight the shell's start takes
// in is kept, in this run and the next. The flown pilot is row 3.
TEST_F(Roster, DamagedRecordsAreMendedAndEveryFlightKept) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  const std::vector<uint8_t> whole = fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved);
  auto at = [](int k, uint16_t field) { return size_t(2 + 80 * k + field); };
  auto put16 = [](std::vector<uint8_t> &v, size_t i, uint16_t w) {
    v[i] = uint8_t(w);
    v[i + 1] = uint8_t(w >> 8);
  };
  struct Case {
    const char *what;
    std::vector<uint8_t> file, mended;  // mended: as the start takes it in
    std::vector<std::string> told;
  };
  std::vector<Case> cases;
  {
    // Rank past the last title (6) is taken as the last; status past
    // killed (2) as killed, as the screens read them.
    Case rank{"row 5's rank 7", whole, fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, synced(saved)), {"pilot 5's rank 7"}};
    put16(rank.file, at(5, PR_RANK), 7);
    put16(rank.mended, at(5, PR_RANK), 6);
    cases.push_back(rank);
    Case status{"row 5's status FFFFh", whole, fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, synced(saved)),
                {"pilot 5's status 65535"}};
    put16(status.file, at(5, PR_STATUS), 0xFFFF);
    put16(status.mended, at(5, PR_STATUS), 2);
    cases.push_back(status);
    // The current slot past the rows, a record holding another's slot and
    // a name without its end.
    Case marks{"slot byte, slot word and name", whole, fx_roster_file(0, FX_RUZOZ_KEPT_BYTE, synced(saved)),
               {"the current pilot's slot is not one of the ten rows", "a record holds another row's slot",
                "a pilot's name has no end"}};
    marks.file[0] = 12;
    put16(marks.file, at(5, PR_SLOT), 9);
    for (int i = 0; i < 30; i++) marks.file[at(2, PR_NAME) + i] = marks.mended[at(2, PR_NAME) + i] = 'A';
    marks.mended[at(2, PR_NAME) + 29] = 0;
    cases.push_back(marks);
    // Every byte FFh: each record's slot its row, its name cut, rank 6,
    // status 2, and the start's own rule on the bay option (low bit) and
    // the mission kind (FFFFh is neither 0 nor 2).
    Case ff{"every byte FFh", std::vector<uint8_t>(802, 0xFF), std::vector<uint8_t>(802, 0xFF),
            {"pilot 0's rank 65535", "pilot 9's status 65535"}};
    ff.mended[0] = 0;
    for (int k = 0; k < 10; k++) {
      put16(ff.mended, at(k, PR_SLOT), uint16_t(k));
      ff.mended[at(k, PR_NAME) + 29] = 0;
      put16(ff.mended, at(k, PR_RANK), 6);
      put16(ff.mended, at(k, PR_STATUS), 2);
      put16(ff.mended, at(k, PR_BAY_OPTION), 1);
    }
    cases.push_back(ff);
    // Three records and the head of the fourth (row 3, the flown one).
    const size_t cut = 2 + 80 * 3 + 10;
    Case cut_short{"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + cut),
                   fx_roster_file(0, 0, fx_ruzoz_initial_roster()), {"252 bytes where 802 belong"}};
    std::copy(whole.begin(), whole.begin() + cut, cut_short.mended.begin());
    cases.push_back(cut_short);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", c.file));
    FxPilot flown = saved[3];
    std::vector<uint8_t> want = c.mended;
    for (int flight = 1; flight <= 2; flight++) {
      flown.career += 500;
      flown.missions++;
      flown.last = uint16_t(70 + flight);
      const std::vector<uint8_t> block = fx_pilot_bytes(flown);
      first_run = 0;
      flight_pilot = &block;
      ::testing::internal::CaptureStderr();
      ASSERT_EQ(run(sync_body), 0);
      const std::string err = ::testing::internal::GetCapturedStderr();
      // The flown pilot goes into its row; the header byte is its slot.
      std::copy(block.begin(), block.end(), want.begin() + 2 + 80 * 3);
      want[0] = 3;
      EXPECT_EQ(dgroup_out, want) << "flight " << flight;
      EXPECT_EQ(read_bytes(file("ROSTER.FIL")), want) << "flight " << flight;
      if (flight == 1) {
        for (const std::string &t : c.told) EXPECT_NE(err.find("ROSTER.FIL: " + t), std::string::npos) << t << "\n" << err;
        EXPECT_EQ(err.find("not written over"), std::string::npos) << err;
      } else {
        EXPECT_EQ(err, "") << "the mended file is whole";
      }
    }
  }
}

// The player saving a roster kept at the start (here a file longer than
// the format) writes it whole.
TEST_F(Roster, PlayerSaveReplacesADamagedFile) {
  std::vector<uint8_t> longer = fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, fx_ruzoz_saved_roster());
  longer.insert(longer.end(), 100, 0xEE);
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", longer));
  auto body = +[]() {
    ruzoz_setup();
    mem_w16(0, LOW_FIRST_PASS, 1);
    roster_startup_sync();
    roster_save(true);
    dgroup_out = roster_in_dgroup();
    return 0;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run(body), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), dgroup_out);
  EXPECT_EQ(dgroup_out.size(), 802u);
}

int save_result;
int save_body(bool ask) {
  ruzoz_setup();
  mem_w16(0, LOW_FIRST_PASS, 1);
  roster_load();
  roster_to_pilot(2);
  ruzoz_script({{SC_ENTER}});
  save_result = roster_save(ask);
  return 0;
}

TEST_F(Roster, AFailedSaveKeepsTheOldFileAndSaysSo) {
  const std::vector<uint8_t> old = fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, fx_ruzoz_saved_roster());
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", old));
  // A folder where the temporary file would go (a read-only folder does not
  // stop root, as the tests may run).
  ASSERT_EQ(mkdir(file("ROSTER.FIL.tmp").c_str(), 0755), 0);
  struct {
    bool ask;
    int result;
  } cases[] = {{false, 0}, {true, 1}};  // asked: dialog 72EAh, its first button
  for (auto &c : cases) {
    static bool ask;
    ask = c.ask;
    save_result = -1;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run(+[]() { return save_body(ask); }), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("roster is not written"), std::string::npos) << err;
    EXPECT_EQ(save_result, c.result);
    EXPECT_EQ(read_bytes(file("ROSTER.FIL")), old);
  }
  if (geteuid() != 0) {
    rmdir(file("ROSTER.FIL.tmp").c_str());
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    static bool ask = false;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run(+[]() { return save_body(ask); }), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("roster is not written"), std::string::npos);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(read_bytes(file("ROSTER.FIL")), old);
  }
}

TEST_F(Roster, ScreenCreatesChoosesAndSaves) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved)));
  static int screen_result;
  static bool script_done;
  auto body = +[]() {
    ruzoz_setup();
    mem_w16(0, LOW_FIRST_PASS, 1);
    roster_startup_sync();
    // Static: the run may end by a jump out of this frame.
    static std::vector<uint16_t> up7, down6;
    up7.assign(7, SC_UP);
    down6.assign(6, SC_DOWN);
    up7.push_back(SC_ENTER);
    down6.push_back(SC_ENTER);
    ruzoz_script({
        // The cursor starts on row 2, the current pilot's: down to row 5
        // and type a new pilot there.
        {SC_DOWN, SC_DOWN, SC_DOWN},
        {SC_BACKSPACE, letter_scan('n'), letter_scan('e'), letter_scan('w'), SC_ENTER},
        // Row 4 is retired: its dialog only (a poll with no key first, so
        // the dialog's Enter is not read as held).
        {SC_UP, SC_ENTER},
        {},
        {SC_ENTER},
        // Row 3: chosen; in its options the cursor starts below the last
        // item: up to item 4 (enemy level 3), then down to done.
        {SC_UP, SC_ENTER},
        up7,
        down6,
        {SC_ESC},
    });
    screen_result = roster_screen_run();
    script_done = ruzoz_script_done();
    pilot_out = pilot_block();
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(screen_result, 0);
  EXPECT_TRUE(script_done);
  std::vector<FxPilot> want = synced(saved);
  FxPilot fresh;
  fresh.slot = 5;
  fresh.name = "new";
  fresh.orders = 2;
  fresh.kind = 3;
  want[5] = fresh;
  want[3].enemy = 3;
  EXPECT_EQ(pilot_out, fx_pilot_bytes(want[3]));
  const std::vector<uint8_t> file_bytes = read_bytes(file("ROSTER.FIL"));
  EXPECT_EQ(file_bytes, fx_roster_file(3, FX_RUZOZ_KEPT_BYTE, want));
  // Read back by the next start, byte for byte.
  auto reread = +[]() {
    ruzoz_setup();
    roster_load();
    dgroup_out = roster_in_dgroup();
    return 0;
  };
  ASSERT_EQ(run(reread), 0);
  EXPECT_EQ(dgroup_out, file_bytes);
}

}  // namespace

namespace {

const std::vector<std::vector<uint16_t>> *screen_steps;
constexpr int SCREEN_LEFT = 10;  // the screen returned with the whole script used
uint8_t mission_flag_before, mission_flag_after;

int screen_body() {
  ruzoz_setup();
  mem_w16(0, LOW_FIRST_PASS, 1);
  roster_startup_sync();
  dg_w8(RZ_MISSION_SET, mission_flag_before);
  ruzoz_script(*screen_steps);
  roster_screen_run();
  pilot_out = pilot_block();
  mission_flag_after = dg_u8(RZ_MISSION_SET);
  dgroup_out = roster_in_dgroup();
  return ruzoz_script_done() ? SCREEN_LEFT : SCREEN_LEFT + 1;
}

TEST_F(Roster, OptionsCancelPutsThemBack) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved)));
  std::vector<uint16_t> to_first(10, SC_UP);
  to_first.push_back(SC_ENTER);  // enemy level 0
  const std::vector<std::vector<uint16_t>> steps = {
      {SC_DOWN, SC_ENTER},  // row 3
      to_first,
      {SC_DOWN, SC_DOWN, SC_DOWN, SC_DOWN, SC_DOWN, SC_ENTER},  // item 6: flight option 1
      {SC_DOWN, SC_DOWN, SC_DOWN, SC_ENTER},                    // item 9: bay option 1
      {SC_ESC},                                                 // cancel the options
      {},                                                       // (Esc released)
      {SC_ESC},                                                 // leave the roster
  };
  screen_steps = &steps;
  mission_flag_before = 0;
  ASSERT_EQ(run(screen_body), SCREEN_LEFT);
  const std::vector<FxPilot> want = synced(saved);
  // Row 3 is the working pilot with its options as they were.
  EXPECT_EQ(pilot_out, fx_pilot_bytes(want[3]));
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), fx_roster_file(3, FX_RUZOZ_KEPT_BYTE, want));
}

TEST_F(Roster, AMissionSetUpIsGivenUpOnlyWhenAgreed) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved)));
  // Row 3 chosen: the dialog's second button keeps the mission and the
  // pilot; then chosen again and the first button gives the mission up.
  const std::vector<std::vector<uint16_t>> refuse = {{SC_DOWN, SC_ENTER}, {}, {SC_RIGHT, SC_ENTER}, {}, {SC_ESC}};
  const std::vector<std::vector<uint16_t>> agree = {
      {SC_DOWN, SC_ENTER}, {}, {SC_RIGHT, SC_ENTER}, {}, {SC_ENTER}, {}, {SC_ENTER}, {SC_UP, SC_ENTER}, {SC_ESC}};
  struct {
    const std::vector<std::vector<uint16_t>> *steps;
    uint8_t flag;
    uint16_t slot;
  } cases[] = {{&refuse, 1, 2}, {&agree, 0, 3}};
  for (auto &c : cases) {
    screen_steps = c.steps;
    mission_flag_before = 1;
    ASSERT_EQ(run(screen_body), SCREEN_LEFT);
    EXPECT_EQ(mission_flag_after, c.flag);
    EXPECT_EQ(pilot_out[0], c.slot);
    EXPECT_EQ(pilot_out, fx_pilot_bytes(synced(saved)[c.slot]));
  }
}

TEST_F(Roster, TheScreenIsNotLeftWithARetiredPilot) {
  std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(4, FX_RUZOZ_KEPT_BYTE, saved)));
  // The working pilot is row 4, retired: leaving shows its dialog and
  // stays; the script then runs out and the window is closed.
  const std::vector<std::vector<uint16_t>> steps = {{SC_ESC}, {}, {SC_ENTER}};
  screen_steps = &steps;
  mission_flag_before = 0;
  EXPECT_EQ(run(screen_body), 0);  // not left: shell_exit (0) from the closed window
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), fx_roster_file(4, FX_RUZOZ_KEPT_BYTE, synced(saved)));
}

}  // namespace

namespace {

TEST_F(Roster, TypingANewPilot) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  const uint16_t a = letter_scan('a'), b = letter_scan('b'), c = letter_scan('c');
  struct {
    const char *what;
    std::vector<uint16_t> keys;
    const char *name;  // null: Esc, nothing changes
  } cases[] = {
      {"Backspace stops at the rank title", {SC_BACKSPACE, a, b, SC_BACKSPACE, SC_BACKSPACE, SC_BACKSPACE, c, SC_ENTER}, "c"},
      {"Esc keeps the row", {SC_BACKSPACE, a, b, SC_ESC}, nullptr},
  };
  for (auto &k : cases) {
    ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved)));
    // Row 5, then the typing, then leave.
    const std::vector<std::vector<uint16_t>> steps = {{SC_DOWN, SC_DOWN, SC_DOWN}, k.keys, {SC_ESC}};
    screen_steps = &steps;
    mission_flag_before = 0;
    ASSERT_EQ(run(screen_body), SCREEN_LEFT) << k.what;
    std::vector<FxPilot> want = synced(saved);
    uint8_t slot = 2;
    if (k.name) {
      FxPilot fresh;
      fresh.slot = 5;
      fresh.name = k.name;
      fresh.orders = 2;
      fresh.kind = 3;
      want[5] = fresh;
      slot = 5;
    }
    EXPECT_EQ(pilot_out, fx_pilot_bytes(want[slot])) << k.what;
    EXPECT_EQ(read_bytes(file("ROSTER.FIL")), fx_roster_file(slot, FX_RUZOZ_KEPT_BYTE, want)) << k.what;
  }
}

}  // namespace

namespace {

uint8_t card_px[5];
uint8_t queued_colour, queued_rgb_lo;
int hook_calls;
void card_hook() {
  if (++hook_calls == 2) {
    // The hover routine has run for row 3 before this poll.
    const int at[5][2] = {{36, 191}, {74, 191}, {112, 191}, {150, 191}, {53, 184}};
    for (int i = 0; i < 5; i++) card_px[i] = page_px(0, at[i][0], at[i][1]);
    queued_colour = dg_u8(RZ_PAL_QUEUE + PQ_FIRST);
    queued_rgb_lo = dg_u8(RZ_PAL_QUEUE + PQ_RGB_OFF);
  }
  ruzoz_script_poll();
}

TEST_F(Roster, HoveredPilotsCard) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved)));
  auto body = +[]() {
    ruzoz_setup();
    mem_w16(0, LOW_FIRST_PASS, 1);
    roster_startup_sync();
    ruzoz_script({{SC_DOWN}, {SC_ESC}});
    hook_calls = 0;
    ui_poll_hook = card_hook;
    roster_screen_run();
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  // Row 3's medals: +34 one, +38 three, +44 two. In the card's order (+44,
  // +38, +42, +40, +36, +34) the non-zero ones take places 36, 74, 112,
  // each its own 34 x 8 picture from page 4 (the medal picture's colour).
  ASSERT_EQ(saved[3].medals[0], 1);
  ASSERT_EQ(saved[3].medals[2], 3);
  ASSERT_EQ(saved[3].medals[5], 2);
  const uint8_t medal = fx_ruzoz_picture_colour(12), back = fx_ruzoz_picture_colour(7);
  EXPECT_EQ(card_px[0], medal);
  EXPECT_EQ(card_px[1], medal);
  EXPECT_EQ(card_px[2], medal);
  EXPECT_EQ(card_px[3], back);
  // Row 3 (item 4) is not the current pilot's: colour 256 - 4 is queued
  // with the hover RGB.
  EXPECT_EQ(queued_colour, 252);
  EXPECT_EQ(queued_rgb_lo, uint8_t(RZ_RGB_HOVER));
}

}  // namespace

namespace {

// A write that fails halfway (a full disk, here a file size limit below the
// roster's 802 bytes): the old file stays, no temporary is left.
TEST_F(Roster, AWriteFailingHalfwayKeepsTheOldFile) {
  const std::vector<uint8_t> old = fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, fx_ruzoz_saved_roster());
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", old));
  auto body = +[]() {
    ruzoz_setup();
    roster_load();
    roster_to_pilot(3);
    struct rlimit was;
    getrlimit(RLIMIT_FSIZE, &was);
    struct rlimit small = was;
    small.rlim_cur = 500;
    void (*prev)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    save_result = roster_save(false);
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, prev);
    return 0;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run(body), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("roster is not written"), std::string::npos) << err;
  EXPECT_EQ(save_result, 0);
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), old);
  EXPECT_EQ(roster_names(dir), std::vector<std::string>{"ROSTER.FIL"});
}

}  // namespace

namespace {

std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> v;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') v.push_back(e->d_name);
    closedir(d);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// The start's save after a flight, with the flown pilot of row 3.
const std::vector<uint8_t> *linked_block;
int flown_sync_body() {
  ruzoz_setup();
  mem_w16(0, LOW_FIRST_PASS, 0);
  mem_write(comm_seg(), COMM_PILOT, linked_block->data(), 80);
  roster_startup_sync();
  return 0;
}

// Row 3 back from a flight of the given points: the pilot block the start
// takes in (made the start's pilot) and the file it must then leave.
struct Flight3 {
  std::vector<uint8_t> block, want;
  explicit Flight3(uint32_t points) {
    const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
    FxPilot flown = saved[3];
    flown.missions++;
    flown.career += points;
    block = fx_pilot_bytes(flown);
    linked_block = &block;
    std::vector<FxPilot> want_pilots = synced(saved);
    want_pilots[3] = flown;
    want = fx_roster_file(3, FX_RUZOZ_KEPT_BYTE, want_pilots);
  }
};

// A ROSTER.FIL that is a link (to a file elsewhere, by an absolute or a
// relative name, or through a second link) is written where it leads: the
// link stays, its target takes the career and keeps its permissions, and
// no temporary file is left in either folder. A plain file keeps its
// permissions too.
TEST_F(Roster, ASaveWritesThroughLinksAndKeepsThePermissions) {
  const std::vector<FxPilot> saved = fx_ruzoz_saved_roster();
  const Flight3 flight(900);
  const std::vector<uint8_t> &want = flight.want;
  const std::string careers = dir + "/careers";
  ASSERT_EQ(mkdir(careers.c_str(), 0700), 0);
  struct {
    const char *what;
    std::vector<std::pair<std::string, std::string>> links;  // name in the game folder, what it holds
    std::string target;
    mode_t mode;
  } cases[] = {
      {"absolute link", {{"ROSTER.FIL", careers + "/roster.fil"}}, careers + "/roster.fil", 0600},
      {"relative link", {{"ROSTER.FIL", "careers/roster.fil"}}, careers + "/roster.fil", 0640},
      {"link to a link", {{"ROSTER.FIL", "CAREER.LNK"}, {"CAREER.LNK", "careers/roster.fil"}}, careers + "/roster.fil",
       0600},
      {"plain file", {}, dir + "/ROSTER.FIL", 0600},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(file("ROSTER.FIL").c_str());
    unlink(file("CAREER.LNK").c_str());
    unlink((careers + "/roster.fil").c_str());
    const std::vector<uint8_t> old = fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, saved);
    ASSERT_TRUE(fx_write_file(c.target, old.data(), old.size()));
    ASSERT_EQ(chmod(c.target.c_str(), c.mode), 0);
    for (auto &l : c.links) ASSERT_EQ(symlink(l.second.c_str(), file(l.first).c_str()), 0);
    const std::vector<std::string> game_names = names_in(dir);
    ASSERT_EQ(run(flown_sync_body), 0);
    EXPECT_EQ(read_bytes(c.target), want);
    struct stat st;
    ASSERT_EQ(stat(c.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    for (auto &l : c.links) {
      char held[PATH_MAX] = {};
      ASSERT_GT(readlink(file(l.first).c_str(), held, sizeof held - 1), 0) << l.first << " is still a link";
      EXPECT_EQ(std::string(held), l.second);
    }
    EXPECT_EQ(names_in(dir), game_names);
    EXPECT_EQ(names_in(careers), c.links.empty() ? std::vector<std::string>{} : std::vector<std::string>{"roster.fil"});
  }
}

// A link that leads to no file, or to a folder, is not written through
// nor replaced: the save says why and the link stays as it was.
TEST_F(Roster, ALinkToNoFileIsToldAndLeftAlone) {
  const std::vector<uint8_t> block = fx_pilot_bytes(fx_ruzoz_saved_roster()[3]);
  linked_block = &block;
  ASSERT_EQ(mkdir(file("careers").c_str(), 0700), 0);
  struct {
    const char *what, *held, *told;
  } cases[] = {{"dangling", "careers/gone.fil", "a link that leads to no file"},
               {"to a folder", "careers", "ROSTER.FIL: a folder"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(file("ROSTER.FIL").c_str());
    ASSERT_EQ(symlink(c.held, file("ROSTER.FIL").c_str()), 0);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run(flown_sync_body), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    char held[PATH_MAX] = {};
    ASSERT_GT(readlink(file("ROSTER.FIL").c_str(), held, sizeof held - 1), 0);
    EXPECT_STREQ(held, c.held);
    EXPECT_EQ(names_in(file("careers")), std::vector<std::string>{});
    EXPECT_NE(err.find(c.told), std::string::npos) << c.told << "\n" << err;
  }
}

}  // namespace

namespace {

// A process killed between the temporary file's write and its rename: the
// old ROSTER.FIL stays whole (the new bytes lie only in the temporary
// file), and the next start saves over both. The save runs in a child
// process stopped by SIGKILL at that point.
int kill_status = -1;
TEST_F(Roster, AKillBeforeTheRenameLeavesTheOldFileWhole) {
  const std::vector<uint8_t> old = fx_roster_file(2, FX_RUZOZ_KEPT_BYTE, fx_ruzoz_saved_roster());
  ASSERT_TRUE(fx_game_add_file(dir, "ROSTER.FIL", old));
  const Flight3 flight(400);
  const std::vector<uint8_t> &want = flight.want;
  auto body = +[]() {
    const pid_t child = fork();
    if (child == 0) {
      save_file_before_rename = [](const char *) { raise(SIGKILL); };
      flown_sync_body();
      _exit(0);  // the save went through without stopping
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) kill_status = status;
    return 0;
  };
  kill_status = -1;
  ASSERT_EQ(run(body), 0);
  ASSERT_TRUE(WIFSIGNALED(kill_status) && WTERMSIG(kill_status) == SIGKILL) << kill_status;
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), old);
  EXPECT_EQ(read_bytes(file("ROSTER.FIL.tmp")), want) << "killed after the write";
  // The next start: the old file read whole, the flight saved, the stale
  // temporary file gone.
  ASSERT_EQ(run(flown_sync_body), 0);
  EXPECT_EQ(read_bytes(file("ROSTER.FIL")), want);
  EXPECT_EQ(roster_names(dir), std::vector<std::string>{"ROSTER.FIL"});
}

}  // namespace
