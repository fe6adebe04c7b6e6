// The awards screen run inside ZAD: which text pages a flight's results
// bring (each page ends at a continue prompt), the pilot record the rules
// leave, a promotion that hides medal 1, a captured pilot's withheld
// texts, an unscored flight's first ribbon, the retirement page, and the
// medal picture drawn beside the medal's page.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/kbd.h"
#include "ruzoz_test_util.h"
#include "shell/ruzoz_dg.h"
#include "zad_run_util.h"

namespace {

struct AwardsRun : ZadRun {};

// The pilot and the flight's words before the screen.
struct Before {
  uint16_t rank = 0, missions = 1, last = 50, hits = 0, damage = 0, no_score = 0, crash = 0;
  uint32_t career = 0;
  uint8_t captured = 0, primary = 0;
};
Before before;
// What the screen left.
struct After {
  int pages;
  uint16_t rank, medal1, medal2, ribbon0;
  uint8_t promoted, withheld, medal, medal_withheld, first;
  bool medal_drawn;
};
After after;
int pages;

// Every continue prompt is answered with Enter.
void on_wait(uint16_t n) {
  if (n != ZAD_WAIT_FOREVER) return;
  pages++;
  press_scan(SC_ENTER);
}

// Rank steps: row j asks for a career of 100 x (j + 1), missions 1, 2, 3,
// 4, 5 and 99, and no average.
void plant_rank_rows() {
  static const uint16_t missions[6] = {1, 2, 3, 4, 5, 99};
  for (uint16_t j = 0; j < 6; j++) {
    dg_w16(uint16_t(ZAD_PROMO_CAREER + 2 * j), uint16_t(100 * (j + 1)));
    dg_w16(uint16_t(ZAD_PROMO_AVERAGE + 2 * j), 0);
    dg_w16(uint16_t(ZAD_PROMO_MISSIONS + 2 * j), missions[j]);
  }
}

int body() {
  zad_test.active = true;
  zad_test.on_wait = on_wait;
  pages = 0;
  zad_init();
  plant_rank_rows();
  zad_pilot_w16(PR_RANK, before.rank);
  zad_pilot_w16(PR_MISSIONS, before.missions);
  zad_pilot_w16(PR_LAST, before.last);
  zad_pilot_w32(PR_CAREER, before.career);
  zad_comm_w16(COMM_HITS_TAKEN, before.hits);
  zad_comm_w16(COMM_DAMAGE_MASK, before.damage);
  zad_comm_w16(COMM_NO_SCORE, before.no_score);
  zad_comm_w16(COMM_CRASH_CAUSE, before.crash);
  dg_w8(ZAD_CAPTURED, before.captured);
  dg_w8(ZAD_PRIMARY_HIT, before.primary);
  dg_w8(ZAD_SECONDARY_HIT, 0);
  awards_screen();
  after.pages = pages;
  after.rank = zad_pilot_u16(PR_RANK);
  after.medal1 = zad_pilot_u16(PR_MEDALS);
  after.medal2 = zad_pilot_u16(PR_MEDALS + 2);
  after.ribbon0 = zad_pilot_u16(PR_RIBBONS);
  after.promoted = dg_u8(ZAD_PROMOTED);
  after.withheld = dg_u8(ZAD_PROMO_WITHHELD);
  after.medal = dg_u8(ZAD_MEDAL_AWARDED);
  after.medal_withheld = dg_u8(ZAD_MEDAL_WITHHELD);
  after.first = dg_u8(ZAD_FIRST_RIBBON);
  // The medal picture's place on the screen shows the award sheet only
  // when a medal's page was drawn; else the clean copy of the screen.
  after.medal_drawn = zad_px(0, 260, 130) == zad_px(3, 60 * 0 + 29, 43);
  return 0;
}

After run_with(const Before &b) {
  before = b;
  after = After{};
  FxZadFlight f;
  zad_load_block(f);
  EXPECT_EQ(ZadRun::run(body), 0);
  return after;
}

TEST_F(AwardsRun, APromotionHidesMedal1) {
  Before b;
  b.career = 100;
  b.hits = 7;
  b.damage = 0x0C;
  const After a = run_with(b);
  EXPECT_EQ(a.pages, 1) << "the promotion's page only";
  EXPECT_EQ(a.rank, 1);
  EXPECT_EQ(a.promoted, 1);
  EXPECT_EQ(a.medal1, 1) << "the medal is the pilot's all the same";
  EXPECT_EQ(a.medal, 0);
}

TEST_F(AwardsRun, ACapturedPilotSeesWithheldTexts) {
  Before b;
  b.career = 100;
  b.last = 150;
  b.captured = 1;
  const After a = run_with(b);
  EXPECT_EQ(a.pages, 2) << "the withheld promotion and the withheld medal";
  EXPECT_EQ(a.rank, 0);
  EXPECT_EQ(a.withheld, 1);
  EXPECT_EQ(a.medal_withheld, 2);
  EXPECT_EQ(a.medal2, 0);
}

TEST_F(AwardsRun, AnUnscoredHitEarnsTheFirstRibbon) {
  Before b;
  b.no_score = 1;
  b.primary = 1;
  b.career = 1000;
  const After a = run_with(b);
  EXPECT_EQ(a.pages, 1);
  EXPECT_EQ(a.first, 1);
  EXPECT_EQ(a.ribbon0, 1);
  EXPECT_EQ(a.rank, 0) << "no promotion on an unscored flight";
}

TEST_F(AwardsRun, AnUnscoredMissShowsNothing) {
  Before b;
  b.no_score = 1;
  const After a = run_with(b);
  EXPECT_EQ(a.pages, 0);
  EXPECT_EQ(a.ribbon0, 0);
}

TEST_F(AwardsRun, NothingWonHasItsPage) {
  const After a = run_with(Before{});
  EXPECT_EQ(a.pages, 1);
  EXPECT_EQ(a.promoted + a.withheld + a.medal + a.first, 0);
  EXPECT_FALSE(a.medal_drawn);
}

TEST_F(AwardsRun, AMedalWithItsPicture) {
  Before b;
  b.last = 150;
  const After a = run_with(b);
  EXPECT_EQ(a.pages, 1);
  EXPECT_EQ(a.medal, 2);
  EXPECT_EQ(a.medal2, 1);
  EXPECT_TRUE(a.medal_drawn);
}

TEST_F(AwardsRun, TheLastMissionRetires) {
  Before b;
  b.rank = 5;
  b.missions = 99;
  b.career = 600;
  const After a = run_with(b);
  EXPECT_EQ(a.rank, 6);
  // Ninety-nine missions also bring the fourth service ribbon.
  EXPECT_EQ(a.pages, 3) << "the promotion, the retirement and the service ribbon";
}

}  // namespace
