// The drawn picture at its sizes and the About box under a real X server:
// its texts and links, and Escape (pressed through xdotool) closes it.
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

#include "gui_env.h"
#include "launcher/about.h"

namespace {

// Compares the drawn application picture, pixel by pixel, with colours worked out from its 16 by
// 16 character table, and drives the About box on a real X display. The expected colour is
// computed apart from the drawing code, and Rgb only carries it to the comparison. The box test
// queues its steps before it opens the box; they collect texts and links while it is shown, and
// the checks run on those copies once it has closed.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// The picture's colours, cell by cell, with its five stars named by place.
Rgb Expected(int row, int column) {
  const char cell = kAppIconRows[row][column];
  if (cell == '#') return {58, 64, 72};
  if (cell == 'o') return {112, 136, 168};
  // Pairs of row and column. Stars are looked up after '#' and 'o', so those two win wherever they
  // share a cell.
  const int stars[5][2] = {{0, 0}, {3, 11}, {12, 15}, {13, 9}, {14, 3}};
  for (const auto &s : stars)
    if (s[0] == row && s[1] == column) return {200, 212, 240};
  return row <= 8 ? Rgb{11, 21, 48} : Rgb{20, 36, 72};
}

TEST(AppIcon, EverySizeShowsThePictureInSquareBlocks) {
  // Expected reads the same table as the picture, so one row is pinned here as a literal.
  ASSERT_STREQ(kAppIconRows[4], ".....##oo##.....");
  for (unsigned size : {16u, 32u, 256u}) {
    const wxImage image = MakeAppBitmap(size).ConvertToImage();
    ASSERT_EQ(image.GetWidth(), static_cast<int>(size));
    ASSERT_EQ(image.GetHeight(), static_cast<int>(size));
    // The sizes are multiples of 16, so the blocks come out whole: 1, 2 and 16 pixels. At size
    // 256, pixel 37 belongs to cell 37 / 16 = 2.
    const unsigned block = size / 16;
    int wrong = 0;
    for (unsigned y = 0; y < size; y++) {
      for (unsigned x = 0; x < size; x++) {
        const Rgb want = Expected(y / block, x / block);
        const Rgb got{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
        // Every wrong pixel is counted, but only the first four are printed, so a wholly wrong
        // picture doesn't flood the log.
        if (!(got == want) && wrong++ < 4)
          ADD_FAILURE() << "size " << size << " pixel " << x << "," << y << " is " << got.r << ","
                        << got.g << "," << got.b;
      }
    }
    EXPECT_EQ(wrong, 0) << "size " << size;
    EXPECT_FALSE(image.HasAlpha() && image.GetAlpha(0, 0) < 255);
  }
}

TEST(AppIcon, BundleHoldsTheSevenSizesInOrder) {
  const wxIconBundle bundle = MakeAppIcons();
  const int sizes[] = {16, 20, 24, 32, 48, 64, 256};
  ASSERT_EQ(bundle.GetIconCount(), 7u);
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(bundle.GetIconByIndex(i).GetWidth(), sizes[i]);
    EXPECT_EQ(bundle.GetIconByIndex(i).GetHeight(), sizes[i]);
  }
}

TEST(AboutBox, ShowsTheTextsAndLinksAndEscapeClosesIt) {
  GuiScript script;
  wxTopLevelWindow *box = nullptr;
  int pid = -1;
  std::vector<wxString> texts;
  std::vector<std::pair<wxString, wxString>> links;
  std::string shot;
  script.Step([&] { return (box = ShownWindow("About K-390V Vivid")) != nullptr; });
  script.Step([&] {
    texts = StaticTexts(box);
    // A std::function, so that the walk can call itself. It visits children in order, and the
    // checks below rely on that: the site's link first, the support page's second.
    std::function<void(wxWindow *)> walk = [&](wxWindow *w) {
      if (auto *l = dynamic_cast<wxHyperlinkCtrl *>(w)) links.emplace_back(l->GetLabel(), l->GetURL());
      for (wxWindow *c : w->GetChildren()) walk(c);
    };
    walk(box);
    shot = SaveScreenshot(box, "about_box");
    pid = ClickThroughX(box);
    return true;
  });
  script.Step([&] {
    // Escape waits until the click's xdotool has ended, so the two inputs can't overlap; returning
    // false has the step tried again.
    if (!XdotoolDone(pid)) return false;
    pid = StartXdotool({"key", "Escape"});
    return true;
  });
  // The steps must be queued by now, because this call returns only when the box is closed.
  ShowAboutBox(nullptr);
  ASSERT_FALSE(script.TimedOut());
  EXPECT_FALSE(shot.empty());

  bool instruction = false, author = false, description = false;
  for (wxString t : texts) {
    // Line breaks from wrapping become spaces, so the checks don't depend on where a text is
    // broken.
    t.Replace("\n", " ");
    instruction |= t == "K-390V Vivid 0.3.0";
    author |= t == "Author: Ansel Rook";
    description |= t.StartsWith("Starts k390-vivid, the SDL3 port of K-390V Corvane Glass Meridian ") &&
                   t.Contains(" (Harrowgate, ") &&
                   t.EndsWith("), with higher resolution and the Vivid options.");
  }
  EXPECT_TRUE(instruction);
  EXPECT_TRUE(author);
  EXPECT_TRUE(description);
  // The site's link reads as its host, the support page's as host and path.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].second, kAuthorSiteUrl);
  EXPECT_EQ("https://" + links[0].first + "/", kAuthorSiteUrl);
  EXPECT_EQ(links[1].second, kSupportPageUrl);
  EXPECT_EQ("https://" + links[1].first + "/", kSupportPageUrl);
  EXPECT_TRUE(wxString(kMacReleasePageUrl).EndsWith("/details/k390v_glass_meridian"));
}

}  // namespace
