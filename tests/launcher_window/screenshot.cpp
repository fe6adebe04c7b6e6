// The screen of the X server as a binary PPM, for a person to look at.
#include "screenshot.h"

#include <sys/stat.h>

#include <cstdlib>

#ifdef K390_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include "fixtures/test_dirs.h"

// Writes the whole screen as a binary PPM for a person to look at, into the
// test's output folder when one is given.
void Screenshot(const std::string &name) {
#ifdef K390_HAVE_X11
  const char *outDir = std::getenv("K390_TEST_OUTPUT_DIR");
  if (!outDir || !*outDir) return;
  Display *display = XOpenDisplay(nullptr);
  if (!display) return;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attrs;
  XGetWindowAttributes(display, root, &attrs);
  XImage *image = XGetImage(display, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (image) {
    std::string bytes = "P6\n" + std::to_string(attrs.width) + " " + std::to_string(attrs.height) + "\n255\n";
    for (int y = 0; y < attrs.height; y++) {
      for (int x = 0; x < attrs.width; x++) {
        const unsigned long px = XGetPixel(image, x, y);
        bytes.push_back(static_cast<char>((px & image->red_mask) >> 16));
        bytes.push_back(static_cast<char>((px & image->green_mask) >> 8));
        bytes.push_back(static_cast<char>(px & image->blue_mask));
      }
    }
    const std::string dir = outDir;
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
      mkdir(dir.substr(0, slash).c_str(), 0755);
    }
    mkdir(dir.c_str(), 0755);
    fx_write_file(std::string(outDir) + "/" + name + ".ppm", bytes.data(), bytes.size());
    XDestroyImage(image);
  }
  XCloseDisplay(display);
#else
  (void)name;
#endif
}
