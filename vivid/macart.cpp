// The Mac cockpit art: four slots loaded on first use from the Mac release's
// archive or a folder of .mpic files, the PC cockpit page copy and the
// self-test whose exit code the launcher's Mac art check reads.
#include "vivid/macart.h"
#include "drivers/pixdrive.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/host_file.h"
#include "vivid/viv_hooks.h"
#include "vivid/vivid.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Hands out a cockpit picture by slot, or null when the caller is to keep the PC art. viv_mac_pic
// checks the switch and the index, then mac_load fills the slot on first request: one archive read
// serves the four slots together, while a folder gives one .mpic at a time. The tried flags
// remember failures as well as successes. Separately, viv_mac_pit_loaded copies the PC cockpit
// page that the composition compares with the live frame. The names stand in the order of the
// MAC_PIC constants.
const char *const mac_pic_names[MAC_PICS] = {"CockpitOff", "LeftCock", "RightCock", "RearCock"};

constexpr uint32_t MAC_PIT_BYTES = 64000;
constexpr uint32_t MPIC_HDR = 10;
constexpr uint32_t MPIC_MAX_SIDE = 4096;

static MacPicture pics[MAC_PICS];
static uint8_t tried[MAC_PICS];
static bool archive_tried;
static uint8_t pit[MAC_PIT_BYTES];
static bool have_pit;

void viv_mac_reset() {
  for (MacPicture &p : pics) mac_pic_clear(&p);
  std::memset(tried, 0, sizeof tried);
  archive_tried = false;
  have_pit = false;
  // The slots are static, so a picture loaded later has the address of the old one; without this
  // the front cache would take it for the picture it was built from.
  viv_mac_compose_reset();
}

static bool mac_path_set() { return viv.mac_art_path[0] != 0; }

bool viv_mac_on() { return mac_path_set() && viv_canvas_on(); }

bool mac_mpic_read(const char *path, MacPicture *pic) {
  FILE *f = host_file_open(path, "rb", nullptr);
  if (!f) return false;
  bool ok = mac_mpic_from(f, pic);
  std::fclose(f);
  return ok;
}

// Reads a ten-byte header (tag, width, height, palette length), the RGB triples, then one index
// byte per pixel. Everything goes to locals first, which is how a failed read leaves the slot
// alone. The caller keeps and closes the file.
bool mac_mpic_from(FILE *f, MacPicture *pic) {
  uint8_t hdr[MPIC_HDR];
  uint8_t pal[256 * 3];
  bool ok = std::fread(hdr, 1, MPIC_HDR, f) == MPIC_HDR && std::memcmp(hdr, "MPIC", 4) == 0;
  uint32_t w = ok ? le16(hdr + 4) : 0, h = ok ? le16(hdr + 6) : 0, n = ok ? le16(hdr + 8) : 0;
  ok = ok && w >= 1 && w <= MPIC_MAX_SIDE && h >= 1 && h <= MPIC_MAX_SIDE && n >= 1 && n <= 256;
  ok = ok && std::fread(pal, 1, 3 * n, f) == 3 * n;
  size_t total = size_t(w) * h;
  uint8_t *pix = ok ? static_cast<uint8_t *>(std::malloc(total)) : nullptr;
  ok = pix && std::fread(pix, 1, total, f) == total;
  if (!ok) {
    std::free(pix);
    return false;
  }
  // Frees the old pixels and zeroes the palette, so an index at or above n reads as opaque black.
  mac_pic_clear(pic);
  for (uint32_t i = 0; i < n; ++i) {
    pic->palette[i] = uint32_t(pal[3 * i]) << 16 | uint32_t(pal[3 * i + 1]) << 8 | pal[3 * i + 2];
    pic->see_through[i] = pic->palette[i] == 0x00FFFF;
  }
  pic->width = w;
  pic->height = h;
  pic->pixels = pix;
  return true;
}

static const MacPicture *mac_load(int i) {
  const char *path = viv.mac_art_path;
  struct stat st;
  if (!archive_tried && stat(path, &st) == 0 && !S_ISDIR(st.st_mode)) {
    archive_tried = true;
    if (HostFileError e = host_file_check(path)) host_log_error("--mac-art: %s: %s", path, host_file_error_text(e));
    int got = viv_mac_sit_load(path, mac_pic_names, MAC_PICS, pics);
    // Marks the slots as done even after a failure, so the folder branch below does not look for
    // .mpic files under an archive's path.
    std::memset(tried, 1, sizeof tried);
    if (got < MAC_PICS)
      host_log_error("--mac-art: %d of %d cockpit pictures in %s: %s; the PC art is used where missing%s",
                     got < 0 ? 0 : got, MAC_PICS, path, mac_sit_fault(),
                     got > 0 ? "" : " (a StuffIt archive of the Mac release, or a folder made by k390-mac-art, is wanted)");
  }
  if (!tried[i]) {
    // Set before the read, so a picture that cannot be loaded is reported once and not retried at
    // each request.
    tried[i] = 1;
    char file[1200];
    std::snprintf(file, sizeof file, "%s/%s.mpic", path, mac_pic_names[i]);
    HostFileError e = host_file_check(file);
    if (e != HOST_FILE_OK && e != HOST_FILE_MISSING) host_log_error("--mac-art: %s: %s", file, host_file_error_text(e));
    if (!mac_mpic_read(file, &pics[i]))
      host_log_error("--mac-art: %s not found or not a picture made by k390-mac-art; the PC art is used", file);
  }
  return pics[i].pixels ? &pics[i] : nullptr;
}

const MacPicture *viv_mac_pic(int index) {
  if (!viv_mac_on() || index < 0 || index >= MAC_PICS) return nullptr;
  return mac_load(index);
}

const MacPicture *viv_mac_view_pic(int32_t view_code) {
  switch (view_code) {
    case 0x41: return viv_mac_pic(MAC_PIC_REAR);
    case 0x42: return viv_mac_pic(MAC_PIC_LEFT);
    case 0x43: return viv_mac_pic(MAC_PIC_RIGHT);
    default: return nullptr;
  }
}

bool viv_mac_front() { return viv.wide && viv_mac_pic(MAC_PIC_FRONT) != nullptr; }

void viv_mac_pit_loaded() {
  if (!viv_mac_on() || viv_sbx) return;
  uint16_t seg = video_page_seg(2);
  if (!seg) return;
  // mf_elements counts the pixels that differ from this copy to find lit warning lights; with no
  // copy, none is lit.
  std::memcpy(pit, seg_ptr(seg), MAC_PIT_BYTES);
  have_pit = true;
}

const uint8_t *viv_mac_pit() { return have_pit ? pit : nullptr; }

int viv_mac_selftest() {
  if (!viv_mac_on()) {
    std::printf("mac-art-test: no --mac-art DIR (or --classic): skipped\n");
    return 77;
  }
  int found = 0, failed = 0;
  for (int i = 0; i < MAC_PICS; ++i) {
    const MacPicture *p = viv_mac_pic(i);
    if (!p) {
      std::printf("mac-art-test: %s missing\n", mac_pic_names[i]);
      ++failed;
      continue;
    }
    ++found;
    uint32_t sum = 0x811C9DC5u;
    long clear = 0;
    size_t total = size_t(p->width) * p->height;
    for (size_t k = 0; k < total; ++k) {
      uint8_t v = p->pixels[k];
      // An FNV-1a style hash over palette colours instead of indices, so the same image under a
      // reordered palette gives the same sum.
      sum = (sum ^ p->palette[v]) * 16777619u;
      clear += p->see_through[v];
    }
    bool ok = p->width == 640 && p->height == 480 && clear > 0;
    if (!ok) ++failed;
    std::printf("mac-art-test: %-10s %dx%d, %ld see-through pixels, sum %08X %s\n", mac_pic_names[i],
                int(p->width), int(p->height), clear, unsigned(sum), ok ? "ok" : "UNEXPECTED");
  }
  std::fflush(stdout);
  // No picture at all counts as skipped, like the switch being off; 1 is for a set that is
  // incomplete or has an unexpected picture.
  if (!found) return 77;
  return failed ? 1 : 0;
}
