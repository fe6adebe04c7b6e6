// Tests of the status line's decision for each missing piece and of a stored
// window position against the displays that are there.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/test_dirs.h"
#include "launcher/gamefiles.h"
#include "launcher/status.h"
#include "launcher_env.h"

namespace {

// Builds a temporary tree for each status test and checks two decisions against it: which message
// the status line shows, and where a stored window position may be restored. The tree holds a
// complete game folder, one with gaps, a runnable script and a file with a DOS header, so a table
// row needs only to combine paths and switches. Each table runs through a single loop that names
// the failing row and goes on to the next. The window test uses plain rectangles and needs neither
// the tree nor a display.
class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fx_temp_dir("status");
    ASSERT_FALSE(root.empty());
    game = root + "/game";
    partial = root + "/partial";
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(partial.c_str(), 0755), 0);
    for (const char *name : kRequiredGameFiles) {
      // One byte is enough, since the expected results turn on the files' names and not on what
      // they hold. "RUZOZ.EXE" is longer than "RUZOZ" and so sorts after it, which leaves it out
      // of the partial folder. SORTY.EXE is put back, so the folder has a gap in the list and not
      // just a missing tail.
      ASSERT_TRUE(WriteTextFile(game + "/" + name, "x"));
      // The partial folder lacks RUZOZ.EXE and everything after it but SORTY.EXE.
      if (std::string(name) < "RUZOZ" || std::string(name) == "SORTY.EXE") {
        ASSERT_TRUE(WriteTextFile(partial + "/" + name, "x"));
      }
    }
    program = root + "/k390-vivid";
    // The last argument sets the execute bit; without it the rows that use this program would end
    // as NotRunnable.
    ASSERT_TRUE(WriteTextFile(program, "#!/bin/sh\n", true));
    // An MZ header whose new-header offset leads to no PE signature.
    std::string mz(64, '\0');
    // The other 62 bytes stay zero, the offset at byte 60 among them, so it points back to the
    // start of the file, where "MZ" stands instead of "PE".
    mz[0] = 'M';
    mz[1] = 'Z';
    dos = root + "/K390.EXE";
    ASSERT_TRUE(WriteTextFile(dos, mz));
  }
  void TearDown() override { fx_remove_tree(root); }
  std::string root, game, partial, program, dos;
};

TEST_F(StatusTest, EachMissingPiece) {
  int macChecks = 0;
  // Makes the Mac art check for one row: it returns the row's message, where empty means usable
  // art, and counts its calls. The counter is captured by reference, so the loop can reset it and
  // read it between rows.
  const auto art = [&macChecks](const char *message) {
    return [&macChecks, message]() {
      macChecks++;
      return wxString(message);
    };
  };
  const std::string found = "Found the game's files.";
  struct Case {
    const char *what;
    std::string folder, program;
    bool classic, cockpit;
    const char *artMessage;
    StatusKind kind;
    std::string text;
    int checks;
  };
  // Same bytes as the good program, so only the missing execute bit can change the result.
  const std::string plain = root + "/k390-copy";
  ASSERT_TRUE(WriteTextFile(plain, "#!/bin/sh\n", false));
  const std::string missingFirst = "This folder needs the game's files: K390.COM is missing.";
  // Rows with two faults fix the order of the decision: game files come before the program, and
  // the program before the Mac art. The row without the execute bit also has bad art, yet expects
  // no art check at all. A program path ending in a separator has an empty file name, so its
  // message begins with a space.
  const Case cases[] = {
      {"all good", game, program, false, false, "", StatusKind::Found, found, 0},
      {"empty folder", "", program, false, false, "", StatusKind::MissingGameFile, missingFirst, 0},
      {"first missing file of the list", partial, program, false, false, "", StatusKind::MissingGameFile,
       "This folder needs the game's files: RUZOZ.EXE is missing.", 0},
      {"missing file before the missing program", partial, root + "/none", false, false, "",
       StatusKind::MissingGameFile, "This folder needs the game's files: RUZOZ.EXE is missing.", 0},
      {"no program", game, root + "/nothere", false, false, "", StatusKind::NoProgram, "nothere isn't there.", 0},
      {"a folder as the program", game, game, false, false, "", StatusKind::NoProgram, "game isn't there.", 0},
      {"a program ending in a separator", game, root + "/", false, false, "", StatusKind::NoProgram,
       " isn't there.", 0},
      {"the DOS game", game, dos, false, false, "", StatusKind::DosProgram,
       "K390.EXE is the original DOS game, not the port: choose k390-vivid.", 0},
      {"a program without the execute bit", game, plain, false, true, "bad", StatusKind::NotRunnable,
       "k390-copy can't be run: it has no execute permission.", 0},
      {"Mac art not usable", game, program, false, true, "Mac cockpit: the Mac art file isn't there.",
       StatusKind::MacArt, "Mac cockpit: the Mac art file isn't there.", 1},
      {"Mac art usable", game, program, false, true, "", StatusKind::Found, found, 1},
      {"classic skips the Mac art", game, program, true, true, "bad", StatusKind::Found, found, 0},
      {"no cockpit skips the Mac art", game, program, false, false, "bad", StatusKind::Found, found, 0},
      {"Mac art waits for the program", game, root + "/nothere", false, true, "bad", StatusKind::NoProgram,
       "nothere isn't there.", 0},
  };
  for (const Case &c : cases) {
    macChecks = 0;
    const Status s = DecideStatus(wxString::FromUTF8(c.folder), wxString::FromUTF8(c.program), c.classic,
                                  c.cockpit, wxString::FromUTF8(root), art(c.artMessage));
    EXPECT_EQ(s.kind, c.kind) << c.what;
    EXPECT_EQ(s.text.utf8_string(), c.text) << c.what;
    EXPECT_EQ(macChecks, c.checks) << c.what;
  }
  // Relative fields are looked at in the base folder, as the start takes them.
  const Status rel = DecideStatus("game", "k390-vivid", false, false, wxString::FromUTF8(root), nullptr);
  // No art check is passed here: with the cockpit off it is not called, as the rows with a count
  // of 0 show.
  EXPECT_EQ(rel.kind, StatusKind::Found) << rel.text;
}

TEST(WindowPosition, OnTheDisplaysThatAreThere) {
  // Four numbers give the display without a separate work area; the expected 624, which is 1024 -
  // 400, shows that the whole height then counts.
  const std::vector<DisplayRect> one = {{0, 0, 1280, 1024}};
  // The second display lies to the left, so its x runs from -1280 to -1. In the last row that uses
  // both, a window at -400 has its centre at -150, on the left display; it is moved wholly onto
  // that one, to 0 - 500 = -500, and up to 624.
  const std::vector<DisplayRect> two = {{0, 0, 1280, 1024}, {-1280, 0, 1280, 1024}};
  // A panel along the top: the work area starts 30 pixels down.
  const std::vector<DisplayRect> panel = {{0, 0, 1280, 1024, 0, 30, 1280, 994}};
  constexpr int kOff = -99999;  // not kept: the dialog is centred
  // The corner is tested 8 pixels in from the window's top left: 1272 + 8 = 1280 is just off a
  // display whose last column is 1279, while -8 + 8 = 0 is still on, so that window is kept and
  // moved down to 0.
  const struct {
    const char *what;
    int x, y, width, height;
    const std::vector<DisplayRect> *displays;
    int wantX, wantY;
  } cases[] = {
      {"inside", 100, 100, 500, 400, &one, 100, 100},
      {"left of the only display", -400, 100, 500, 400, &one, kOff, kOff},
      {"across two displays, all of it on one or the other", -400, 100, 500, 400, &two, -400, 100},
      // Test point 1300 is off, the corner's 1008 on: moved left by 1600 - 1280.
      {"centre off the right edge, corner on", 1000, 100, 600, 400, &one, 680, 100},
      {"corner one pixel past the right edge", 1272, 100, 600, 400, &one, kOff, kOff},
      {"below the display", 100, 1016, 500, 400, &one, kOff, kOff},
      {"top edge just above the display", 100, -8, 500, 400, &one, 100, 0},
      // 800 + 400 is 176 past the bottom.
      {"lower part below the display", 100, 800, 500, 400, &one, 100, 624},
      {"right and lower part off", 1000, 900, 600, 400, &one, 680, 624},
      {"larger than the display: its top left corner on it", 100, 100, 1500, 1200, &one, 0, 0},
      {"under the panel", 100, 10, 500, 400, &panel, 100, 30},
      {"across two displays, lower part off", -400, 800, 500, 400, &two, -500, 624},
      {"no display at all", 100, 100, 500, 400, nullptr, kOff, kOff},
  };
  const std::vector<DisplayRect> none;
  for (const auto &c : cases) {
    // The position is changed in place, so each row works on copies.
    int x = c.x, y = c.y;
    const bool kept = PlaceOnDisplays(x, y, c.width, c.height, c.displays ? *c.displays : none);
    // kOff in wantX marks a row whose position is refused; its coordinates are then not compared,
    // since they are no position.
    EXPECT_EQ(kept, c.wantX != kOff) << c.what;
    if (kept) {
      EXPECT_EQ(x, c.wantX) << c.what;
      EXPECT_EQ(y, c.wantY) << c.what;
    }
  }
}

}  // namespace
