// The launcher's drawn picture (a dark aircraft against a starry night sky)
// as its bitmap and icon set, and the About box with its links.
#pragma once
#include <cstdint>

#include <wx/string.h>

class wxBitmap;
class wxIconBundle;
class wxWindow;

constexpr int kAppIconSide = 16;
// '#' the aircraft's body, 'o' its canopy, '.' the sky; row 0 at the top.
extern const char *const kAppIconRows[kAppIconSide];
constexpr int kAppIconSizeCount = 7;
extern const unsigned kAppIconSizes[kAppIconSizeCount];

// 0xRRGGBB of the picture's cell at (row, column), both 0..15.
uint32_t AppIconColour(int row, int column);

wxBitmap MakeAppBitmap(unsigned size);
wxIconBundle MakeAppIcons();

// The About box's texts and the pages its links open.
wxString AboutTitle();
wxString AboutInstruction();
wxString AboutDescription();
extern const char *const kAuthorSiteUrl;
extern const char *const kSupportPageUrl;
// The Internet Archive page of the Mac release.
extern const char *const kMacReleasePageUrl;

// Shows the About box modally over parent; returns when it is closed.
void ShowAboutBox(wxWindow *parent);
// The warning icon's click while the status line shows a Mac art message:
// opens the Mac release's page in the user's browser (its result ignored).
void OpenMacReleasePage();
