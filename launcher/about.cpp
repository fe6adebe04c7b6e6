// The launcher's drawn picture and its About box: the sixteen rows of text
// art become the window's icons, and a small dialog names the product, its
// version, the author and two links.
#include "launcher/about.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "launcher/launcher_parts.h"

// Turns a 16 by 16 character picture into bitmaps and icons, and builds the modal box that shows
// one of them beside the product texts and links. AppIconColour maps a cell to a colour,
// MakeAppBitmap paints and enlarges the cells, and both MakeAppIcons and ShowAboutBox take their
// pictures from it. Nothing is cached: each call paints the picture again from the constant rows.
const char *const kAppIconRows[kAppIconSide] = {
    "................", ".......##.......", "......####......", "......####......",
    ".....##oo##.....", "....########....", "...##########...", "..############..",
    ".##############.", ".##.########.##.", ".#...######...#.", "......####......",
    ".......##.......", "................", "................", "................",
};

// The list must fill its declared count: a missing entry would be zero, which MakeAppBitmap turns
// into a one pixel icon.
const unsigned kAppIconSizes[kAppIconSizeCount] = {16, 20, 24, 32, 48, 64, 256};

const char *const kAuthorSiteUrl = "https://anselrook.net/";
const char *const kSupportPageUrl = "https://anselrook.net/support/";
const char *const kMacReleasePageUrl = "https://archive.org/details/k390v_glass_meridian";

namespace {

constexpr uint32_t kBodyColour = 0x3A4048;
constexpr uint32_t kCanopyColour = 0x7088A8;
constexpr uint32_t kStarColour = 0xC8D4F0;
constexpr uint32_t kHighSkyColour = 0x0B1530;
constexpr uint32_t kLowSkyColour = 0x142448;
constexpr int kLastHighSkyRow = 8;
constexpr int kStarModulus = 29;

const char *const kProductName = "K-390V Vivid";
const char *const kProductVersion = "0.3.0";
const char *const kOriginalVersion = "1.02";
const char *const kOriginalYear = "1993";
const char *const kAuthor = "Ansel Rook";

// The link text of an address: its host, or its host and path, without the
// scheme and the closing slash.
wxString LinkText(const wxString &url) {
  // The first cut ends after the scheme's first slash and the second after its other one, leaving
  // host and path. Text with fewer than two slashes comes out empty.
  wxString text = url.AfterFirst('/').AfterFirst('/');
  if (text.EndsWith("/")) text.RemoveLast();
  return text;
}

}  // namespace

uint32_t AppIconColour(int row, int column) {
  // Tested before the table is indexed; a cell outside the picture is black.
  if (row < 0 || row >= kAppIconSide || column < 0 || column >= kAppIconSide) return 0;
  const char cell = kAppIconRows[row][column];
  if (cell == '#') return kBodyColour;
  if (cell == 'o') return kCanopyColour;
  // Only sky cells get this far. Row 3, column 11 gives 39 + 77 = 116 = 4 * 29, a star; row 3,
  // column 10 gives 109, plain sky. As 7 and 29 share no factor, a row of 16 cells holds one star
  // at most.
  if ((13 * row + 7 * column) % kStarModulus == 0) return kStarColour;
  return row <= kLastHighSkyRow ? kHighSkyColour : kLowSkyColour;
}

wxBitmap MakeAppBitmap(unsigned size) {
  wxImage image(kAppIconSide, kAppIconSide, true);
  for (int r = 0; r < kAppIconSide; r++) {
    for (int c = 0; c < kAppIconSide; c++) {
      const uint32_t rgb = AppIconColour(r, c);
      // SetRGB takes x before y, so the column goes first. 0x3A4048 splits into red 0x3A, green
      // 0x40 and blue 0x48.
      image.SetRGB(c, r, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
  }
  // Scale needs a positive side, so zero becomes one pixel.
  const int side = size == 0 ? 1 : static_cast<int>(size);
  // Nearest sampling keeps the cells hard-edged: at 32 each becomes 2 by 2 pixels, while at 24
  // their widths are uneven.
  return wxBitmap(image.Scale(side, side, wxIMAGE_QUALITY_NEAREST));
}

wxIconBundle MakeAppIcons() {
  wxIconBundle bundle;
  for (unsigned size : kAppIconSizes) {
    wxIcon icon;
    icon.CopyFromBitmap(MakeAppBitmap(size));
    bundle.AddIcon(icon);
  }
  return bundle;
}

// One operand must be a wxString, since two character pointers cannot be added.
wxString AboutTitle() { return wxString("About ") + kProductName; }

wxString AboutInstruction() { return wxString(kProductName) + " " + kProductVersion; }

wxString AboutDescription() {
  return wxString::Format(
      "Starts k390-vivid, the SDL3 port of K-390V Corvane Glass Meridian %s (Harrowgate, %s), "
      "with higher resolution and the Vivid options.",
      kOriginalVersion, kOriginalYear);
}

// The box lives on the stack and its controls are its children, so they go with it when the
// function returns. A null parent is accepted.
void ShowAboutBox(wxWindow *parent) {
  wxDialog box(parent, wxID_ANY, AboutTitle(), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE);
  const int pad = box.FromDIP(12);
  auto *top = new wxBoxSizer(wxHORIZONTAL);
  const unsigned iconSide = static_cast<unsigned>(parent ? parent->FromDIP(32) : box.FromDIP(32));
  top->Add(new wxStaticBitmap(&box, wxID_ANY, MakeAppBitmap(iconSide)), 0, wxALL, pad);

  auto *texts = new wxBoxSizer(wxVERTICAL);
  auto *instruction = new wxStaticText(&box, wxID_ANY, AboutInstruction());
  instruction->SetFont(box.GetFont().Bold().Larger());
  texts->Add(instruction, 0, wxBOTTOM, pad);
  auto *description = new wxStaticText(&box, wxID_ANY, AboutDescription());
  // Wrapped before the sizers measure it, so the fitted box has the height of the broken lines.
  description->Wrap(box.FromDIP(360));
  texts->Add(description, 0, wxBOTTOM, pad);
  texts->Add(new wxStaticText(&box, wxID_ANY, wxString("Author: ") + kAuthor));
  // The links open in the user's browser; a failure to open one says nothing.
  auto addLink = [&](const char *caption, const char *url) {
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(&box, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
    auto *link = new wxHyperlinkCtrl(&box, wxID_ANY, LinkText(url), url);
    // The event is not skipped, so the control does not open the page a second time by its own
    // default.
    link->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent &event) { wxLaunchDefaultBrowser(event.GetURL()); });
    row->Add(link, 0, wxALIGN_CENTER_VERTICAL);
    texts->Add(row);
  };
  addLink("Website: ", kAuthorSiteUrl);
  addLink("Support: ", kSupportPageUrl);
  top->Add(texts, 1, wxTOP | wxRIGHT, pad);

  auto *outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(top, 1, wxEXPAND);
  outer->Add(box.CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, pad);
  // Comes after every row is added, as the fit measures what the sizers hold; the centring below
  // then uses the final size.
  box.SetSizerAndFit(outer);
  // OK is the only standard button, so Escape is made to act as it.
  box.SetEscapeId(wxID_OK);
  box.CentreOnParent(wxBOTH);
  box.ShowModal();
}

void OpenMacReleasePage() { wxLaunchDefaultBrowser(kMacReleasePageUrl, 0); }
