// At render scale 1 the high-resolution HUD redraw covers exactly the
// pixels the classic line and tick routines draw.
#include "canvas_setup.h"
#include "vivid/viv_canvas_state.h"
#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace {

using Cells = std::set<std::pair<int32_t, int32_t>>;

Cells page_pixels(uint8_t colour) {
  Cells s;
  const uint8_t *p = seg_ptr(CANVAS_TEST_WORK);
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 320; x++)
      if (p[y * 320 + x] == colour) s.insert({x, y});
  return s;
}

Cells vec_cells() {
  Cells s;
  for (int32_t y = 0; y < viv_cv.h; y++)
    for (int32_t x = 0; x < viv_cv.w; x++)
      if (cv_layers.work.lvec[uint64_t(y) * viv_cv.w + x] & LC_SET)
        s.insert({x - viv_cv.frame_x, y - viv_cv.frame_y});
  return s;
}

}  // namespace

TEST(HrObjClassic, HudLinesAtScaleOneMatchTheClassicPixels) {
  struct Case {
    uint16_t x0, y0, x1, y1;
  } cases[] = {
      {10, 10, 60, 27},    // shallow
      {100, 5, 113, 90},   // steep
      {200, 80, 150, 20},  // drawn from the right end, rising
      {20, 150, 300, 150}, // horizontal
      {250, 30, 250, 120}, // vertical
      {5, 190, 6, 30},     // nearly vertical, one column over
  };
  for (const Case &c : cases) {
    canvas_machine();
    canvas_at(1);
    ASSERT_TRUE(viv_shadow_on);
    std::memset(seg_ptr(CANVAS_TEST_WORK), 0, 64000);
    page_select(1);
    color_set(9);
    line(c.x0, c.y0, c.x1, c.y1);
    Cells classic = page_pixels(9);
    ASSERT_FALSE(classic.empty());
    EXPECT_EQ(vec_cells(), classic) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    EXPECT_EQ(viv_vec_hold, 0);
  }
}
