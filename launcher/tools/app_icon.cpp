// k390-app-icon SIZE FILE: the launcher's drawn picture as a SIZE x SIZE PNG,
// enlarged pixel by pixel as the launcher shows it, for the desktop's icon
// theme (the build writes one per size the install puts there).
#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/about.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: k390-app-icon SIZE FILE\n");
    return 2;
  }
  char *end = nullptr;
  const long size = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end || size < kAppIconSide || size > 1024) {
    std::fprintf(stderr, "k390-app-icon: bad size \"%s\": a number of pixels from %d to 1024\n", argv[1],
                 kAppIconSide);
    return 2;
  }
  const int side = int(size);
  wxImage image(side, side, false);
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      const uint32_t rgb = AppIconColour(y * kAppIconSide / side, x * kAppIconSide / side);
      image.SetRGB(x, y, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
  }
  wxImage::AddHandler(new wxPNGHandler);
  wxLogNull quiet;
  // Written beside the target and renamed over it: an interrupted build
  // leaves no half picture behind under the icon's name.
  const std::string target = argv[2], temp = target + ".tmp";
  if (!image.SaveFile(wxString::FromUTF8(temp.c_str()), wxBITMAP_TYPE_PNG) ||
      std::rename(temp.c_str(), target.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "k390-app-icon: cannot write %s\n", target.c_str());
    return 1;
  }
  return 0;
}
