// k390-mac-art: reads the four cockpit pictures out of the Mac release's
// StuffIt archive (or its bare resource fork) and writes them as a folder
// of .mpic files, the folder form that --mac-art takes.
#include "vivid/macart.h"
#include "vivid/macsit.h"
#include "platform/save_file.h"
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

constexpr int EXIT_BAD_USE = 2;
constexpr uint32_t MPIC_MAX_SIDE = 4096;
constexpr int PATH_BYTES = 4096;

static void usage() {
  std::fprintf(stderr,
               "usage: k390-mac-art ARCHIVE DIR\n"
               "  ARCHIVE  the Mac release's StuffIt archive (or the resource fork of \"K390v Art\")\n"
               "  DIR      the folder to write CockpitOff, LeftCock, RightCock and RearCock .mpic into\n"
               "           (made when missing); then run k390-vivid --mac-art DIR\n");
}

static void put16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The colours the file carries: up to the last one the pixels use or the
// palette holds; entries past it read back as 0, as they were.
static uint32_t colour_count(const MacPicture &pic) {
  uint32_t n = 1;
  const size_t total = size_t(pic.width) * pic.height;
  for (size_t i = 0; i < total; i++)
    if (uint32_t(pic.pixels[i]) + 1 > n) n = uint32_t(pic.pixels[i]) + 1;
  for (uint32_t i = 256; i > n; i--)
    if (pic.palette[i - 1] != 0) {
      n = i;
      break;
    }
  return n;
}

// Writes one picture to a temporary file beside path (beside a link's
// target) and renames it over path: a full disk leaves no half picture
// behind.
static bool write_mpic(const char *path, const MacPicture &pic) {
  const uint32_t n = colour_count(pic);
  const size_t total = size_t(pic.width) * pic.height;
  std::vector<uint8_t> bytes(10 + 3 * size_t(n) + total);
  uint8_t *hdr = bytes.data();
  hdr[0] = 'M', hdr[1] = 'P', hdr[2] = 'I', hdr[3] = 'C';
  put16(hdr + 4, pic.width);
  put16(hdr + 6, pic.height);
  put16(hdr + 8, n);
  uint8_t *pal = hdr + 10;
  for (uint32_t i = 0; i < n; i++) {
    pal[3 * i] = uint8_t(pic.palette[i] >> 16);
    pal[3 * i + 1] = uint8_t(pic.palette[i] >> 8);
    pal[3 * i + 2] = uint8_t(pic.palette[i]);
  }
  if (total) std::memcpy(pal + 3 * n, pic.pixels, total);
  char why[PATH_BYTES + 128];
  if (!save_file_replace(path, bytes.data(), bytes.size(), ".tmp", why, sizeof why)) {
    std::fprintf(stderr, "k390-mac-art: cannot write %s: %s\n", path, why);
    return false;
  }
  return true;
}

int main(int argc, char **argv) {
  if (argc != 3 || !argv[1][0] || !argv[2][0]) {
    usage();
    return EXIT_BAD_USE;
  }
  const char *archive = argv[1], *dir = argv[2];
  struct stat st;
  // Only a regular file is read: a FIFO or a device would hang or never end.
  if (stat(archive, &st) != 0) {
    std::fprintf(stderr, "k390-mac-art: %s: %s\n", archive, std::strerror(errno));
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "k390-mac-art: %s is not a regular file\n", archive);
    return 1;
  }
  const bool dir_there = stat(dir, &st) == 0;
  if (dir_there && !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "k390-mac-art: %s is not a folder\n", dir);
    return 1;
  }

  MacPicture pics[MAC_PICS] = {};
  const int got = viv_mac_sit_load(archive, mac_pic_names, MAC_PICS, pics);
  if (got < 0) {
    std::fprintf(stderr, "k390-mac-art: cannot read %s: %s\n", archive, mac_sit_fault());
    return 1;
  }
  if (got == 0) {
    std::fprintf(stderr, "k390-mac-art: no cockpit pictures in %s: %s (not the Mac release's archive or art fork)\n",
                 archive, mac_sit_fault());
    return 1;
  }
  // The folder is made only once there is something to put in it.
  if (!dir_there && mkdir(dir, 0777) != 0) {
    std::fprintf(stderr, "k390-mac-art: cannot make the folder %s: %s\n", dir, std::strerror(errno));
    for (MacPicture &pic : pics) mac_pic_clear(&pic);
    return 1;
  }
  int written = 0;
  for (int i = 0; i < MAC_PICS; i++) {
    const MacPicture &pic = pics[i];
    if (!pic.pixels) {
      std::fprintf(stderr, "k390-mac-art: %s is not in %s\n", mac_pic_names[i], archive);
      continue;
    }
    if (pic.width < 1 || pic.width > MPIC_MAX_SIDE || pic.height < 1 || pic.height > MPIC_MAX_SIDE) {
      std::fprintf(stderr, "k390-mac-art: %s is %ux%u, larger than a .mpic holds\n", mac_pic_names[i],
                   unsigned(pic.width), unsigned(pic.height));
      continue;
    }
    char path[PATH_BYTES];
    int len = std::snprintf(path, sizeof path, "%s/%s.mpic", dir, mac_pic_names[i]);
    if (len < 0 || len >= int(sizeof path)) {
      std::fprintf(stderr, "k390-mac-art: the folder name %s is too long\n", dir);
      break;
    }
    if (!write_mpic(path, pic)) continue;
    std::printf("%s (%ux%u)\n", path, unsigned(pic.width), unsigned(pic.height));
    written++;
  }
  for (MacPicture &pic : pics) mac_pic_clear(&pic);
  std::printf("k390-mac-art: %d of %d cockpit pictures written to %s\n", written, MAC_PICS, dir);
  return written == MAC_PICS ? 0 : 1;
}
