// The emulated VGA card: video memory, DAC and register files behind the
// ports the programs used, mode set, retrace timing and the frame source.
#include "platform/vga.h"
#include <cstring>

// --- card state (every piece is a snapshot region of the display pipeline) ---
static uint8_t vram[VGA_VRAM_SIZE + VGA_VRAM_SPARE];
static uint8_t dac[256 * 3];
static uint8_t mode = 3;
static uint8_t crtc_index, crtc[VGA_CRTC_REGS];
static uint8_t seq_index, seq[VGA_SEQ_REGS];
static uint8_t gc_index, gc[VGA_GC_REGS];
static uint8_t attr_index, attr[VGA_ATTR_REGS];
static uint8_t attr_flipflop;
static uint8_t dac_windex, dac_wsub, dac_rindex, dac_rsub, dac_state;
static uint8_t dac_wbuf[3];
static uint8_t dirty = 1;

// --- frame source state ---
constexpr int VGA_MAX_W = 640, VGA_MAX_H = 400;
static int frame_w = VGA_MAX_W, frame_h = VGA_MAX_H;   // the card's frame size for its mode
static uint32_t image[VGA_MAX_W * VGA_MAX_H];
static uint32_t last_frame[VGA_MAX_W * VGA_MAX_H];
static int last_w, last_h;

constexpr uint8_t CRTC_START_HI = 0x0C;
constexpr uint8_t CRTC_START_LO = 0x0D;
constexpr uint8_t CRTC_OFFSET = 0x13;
constexpr uint8_t CRTC_OFFSET_DEFAULT = 0x28;
constexpr uint8_t ATTR_PANNING = 0x13;

static bool compose(uint32_t *frame, int w, int h);
static bool unseen();

static bool screen_on() { return (seq[SEQ_CLOCKING] & SEQ_SCREEN_OFF) == 0; }

void vga_init() {
  std::memset(vram, 0, sizeof vram);
  std::memset(dac, 0, sizeof dac);
  std::memset(crtc, 0, sizeof crtc);
  std::memset(attr, 0, sizeof attr);
  std::memset(seq, 0, sizeof seq);
  std::memset(gc, 0, sizeof gc);
  crtc_index = seq_index = gc_index = attr_index = 0;
  dac_windex = dac_wsub = dac_rindex = dac_rsub = dac_state = 0;
  std::memset(dac_wbuf, 0, sizeof dac_wbuf);
  mode = 3;
  crtc[CRTC_OFFSET] = CRTC_OFFSET_DEFAULT;
  attr_flipflop = 0;
  dirty = 1;
  last_w = last_h = 0;
  frame_w = VGA_MAX_W;
  frame_h = VGA_MAX_H;
  host_set_frame_source(compose, frame_w, frame_h);
  host_set_frame_unseen(unseen);
  viv_seam.canvas_set_active(false);
}

void vga_set_mode(int m) {
  mode = uint8_t(m);
  int w = mode == 3 ? 640 : 320, h = mode == 3 ? 400 : 200;
  if (w != frame_w || h != frame_h) {
    frame_w = w;
    frame_h = h;
    host_resize_frame(w, h);
  }
  std::memset(crtc, 0, sizeof crtc);
  std::memset(attr, 0, sizeof attr);
  seq[SEQ_CLOCKING] &= uint8_t(~SEQ_SCREEN_OFF);
  crtc[CRTC_OFFSET] = CRTC_OFFSET_DEFAULT;
  attr_flipflop = 0;
  if (mode == 0x13) {
    std::memset(vram, 0, 0x10000);
    std::memset(dac, 0, sizeof dac);
  }
  dirty = 1;
  viv_seam.canvas_set_active(mode == 0x13);
}

int vga_mode() { return mode; }
uint8_t *vga_vram() { return vram; }

uint8_t *vga_page(uint16_t segment) {
  if (segment < 0xA000 || segment > 0xAFFF) host_fatal("vga_page(%04X): not video memory", segment);
  // Each paragraph of the window stands for 64 bytes of video memory: from
  // a segment above AC00h the offsets run on into the spare stretch.
  static_assert(0xFFFu * 64 + 0xFFFF < VGA_VRAM_SIZE + VGA_VRAM_SPARE, "the spare stretch covers every offset");
  return vram + uint32_t(segment - 0xA000) * 64;
}

void vga_dac_set(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t *e = dac + index * 3;
  e[0] = r & 0x3F;
  e[1] = g & 0x3F;
  e[2] = b & 0x3F;
}

void vga_dac_get(uint8_t index, uint8_t *r, uint8_t *g, uint8_t *b) {
  const uint8_t *e = dac + index * 3;
  if (r) *r = e[0];
  if (g) *g = e[1];
  if (b) *b = e[2];
}

void vga_out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!attr_flipflop) {
        attr_index = value;
      } else {
        uint8_t i = attr_index & 0x1F;
        if (i < VGA_ATTR_REGS) attr[i] = value;
      }
      attr_flipflop ^= 1;
      break;
    case 0x3C4: seq_index = value; break;
    case 0x3C5:
      if (seq_index < VGA_SEQ_REGS) seq[seq_index] = value;
      break;
    case 0x3C7:
      dac_rindex = value;
      dac_rsub = 0;
      dac_state = 3;
      break;
    case 0x3C8:
      dac_windex = value;
      dac_wsub = 0;
      dac_state = 0;
      break;
    case 0x3C9:
      dac_wbuf[dac_wsub] = value & 0x3F;
      if (++dac_wsub == 3) {
        std::memcpy(dac + dac_windex * 3, dac_wbuf, 3);
        dac_windex++;
        dac_wsub = 0;
      }
      break;
    case 0x3CE: gc_index = value; break;
    case 0x3CF:
      if (gc_index < VGA_GC_REGS) gc[gc_index] = value;
      break;
    case 0x3D4: crtc_index = value; break;
    case 0x3D5:
      if (crtc_index < VGA_CRTC_REGS) crtc[crtc_index] = value;
      break;
    default: break;
  }
}

// A word write is the low byte to the port and the high byte to the port
// above it, as OUT DX, AX does; only the ports below have any effect.
void vga_outw(uint16_t port, uint16_t value) {
  switch (port) {
    case 0x3BF: case 0x3C0:
    case 0x3C3: case 0x3C4: case 0x3C5:
    case 0x3C6: case 0x3C7: case 0x3C8: case 0x3C9:
    case 0x3CD: case 0x3CE: case 0x3CF:
    case 0x3D3: case 0x3D4: case 0x3D5:
      vga_out(port, uint8_t(value));
      vga_out(uint16_t(port + 1), uint8_t(value >> 8));
      break;
    default: break;
  }
}

// Frame n starts at n x 14368000000 / 1007 ns, rounded down; host time t
// lies in frame floor(t x 1007 / 14368000000). 128-bit products keep both
// exact for any 64-bit time.
static uint64_t frame_index(uint64_t t) {
  return uint64_t((unsigned __int128)t * VGA_FRAME_DEN / VGA_FRAME_NUM_NS);
}

static uint64_t frame_start(uint64_t n) {
  return uint64_t((unsigned __int128)n * VGA_FRAME_NUM_NS / VGA_FRAME_DEN);
}

uint64_t vga_frame_start_ns(uint64_t t) { return frame_start(frame_index(t)); }

bool vga_in_vretrace(uint64_t t) {
  uint64_t p = t - vga_frame_start_ns(t);
  return p >= VGA_VRETRACE_START_NS && p < VGA_VRETRACE_START_NS + VGA_VRETRACE_LEN_NS;
}

bool vga_in_hblank(uint64_t t) {
  uint64_t p = t - vga_frame_start_ns(t);
  return p % VGA_LINE_NS > VGA_HBLANK_FROM_NS;
}

uint32_t vga_in(uint16_t port) {
  switch (port) {
    case 0x3C1: {
      uint8_t i = attr_index & 0x1F;
      return i < VGA_ATTR_REGS ? attr[i] : 0;
    }
    case 0x3C5: return seq_index < VGA_SEQ_REGS ? seq[seq_index] : 0;
    case 0x3C7: return dac_state;
    case 0x3C8: return dac_windex;
    case 0x3C9: {
      uint8_t v = dac[dac_rindex * 3 + dac_rsub];
      if (++dac_rsub == 3) {
        dac_rsub = 0;
        dac_rindex++;
      }
      return v;
    }
    case 0x3CF: return gc_index < VGA_GC_REGS ? gc[gc_index] : 0;
    case 0x3D5: return crtc_index < VGA_CRTC_REGS ? crtc[crtc_index] : 0;
    case 0x3DA: {
      attr_flipflop = 0;
      uint64_t t1 = host_ns();
      uint64_t t2 = host_ns();
      if (vga_in_vretrace(t2)) return 0x09;
      return vga_in_hblank(t1) ? 0x01 : 0x00;
    }
    default: return 0xFFFFFFFFu;
  }
}

uint64_t vga_next_vretrace_ns(uint64_t t) {
  uint64_t n = frame_index(t);
  uint64_t s = frame_start(n);
  uint64_t p = t - s;
  if (p < VGA_VRETRACE_START_NS) return s + VGA_VRETRACE_START_NS;
  if (p < VGA_VRETRACE_START_NS + VGA_VRETRACE_LEN_NS) return t;
  // The next frame's retrace, from that frame's own start: a fixed
  // s + 27360476 falls 1 ns short of it in about one frame in seven, where
  // the frame length rounds down.
  return frame_start(n + 1) + VGA_VRETRACE_START_NS;
}

void vga_wait_vretrace_active() {
  if (viv_sbx) return;
  uint64_t t = host_ns();
  uint64_t until = vga_next_vretrace_ns(t);
  if (until != t) host_wait_until_ns(until);
}

int vga_look_size() { return VGA_LOOK_SIZE; }

void vga_look_get(uint8_t *buf) {
  std::memcpy(buf, dac, sizeof dac);
  buf += sizeof dac;
  std::memcpy(buf, crtc, sizeof crtc);
  buf += sizeof crtc;
  std::memcpy(buf, attr, sizeof attr);
  buf += sizeof attr;
  std::memcpy(buf, seq, sizeof seq);
}

void vga_look_set(const uint8_t *buf) {
  std::memcpy(dac, buf, sizeof dac);
  buf += sizeof dac;
  std::memcpy(crtc, buf, sizeof crtc);
  buf += sizeof crtc;
  std::memcpy(attr, buf, sizeof attr);
  buf += sizeof attr;
  std::memcpy(seq, buf, sizeof seq);
}

static void palette32(uint32_t *colours) {
  for (int i = 0; i < 256; i++) {
    uint32_t c = 0;
    for (int k = 0; k < 3; k++) {
      uint32_t v = dac[i * 3 + k];
      c = (c << 8) | (v << 2) | (v >> 4);
    }
    colours[i] = c;
  }
}

// The CRTC walk of the shown page: start address, pixel panning within the
// first planar address, and a line offset counted in words.
struct ScanWalk {
  uint16_t a;
  uint32_t pan;
  uint16_t step;
};

static ScanWalk scan_walk() {
  ScanWalk w;
  w.a = uint16_t((crtc[CRTC_START_HI] << 8) | crtc[CRTC_START_LO]);
  w.pan = (attr[ATTR_PANNING] >> 1) & 3;
  w.step = uint16_t(2 * crtc[CRTC_OFFSET]);
  return w;
}

int vga_compose_13(uint32_t *out) {
  if (mode != 0x13 || !screen_on()) {
    std::memset(out, 0, 64000 * sizeof(uint32_t));
    return 0;
  }
  uint32_t pal[256];
  palette32(pal);
  ScanWalk w = scan_walk();
  for (int y = 0; y < 200; y++) {
    uint32_t *row = out + y * 320;
    for (uint32_t i = 0; i < 320; i++) {
      uint32_t e = w.pan + i;
      uint32_t planar = (w.a + (e >> 2)) & 0xFFFF;
      row[i] = pal[vram[planar * 4 + (e & 3)]];
    }
    w.a = uint16_t(w.a + w.step);
  }
  return 1;
}

int vga_shown_frame(uint8_t *indices, uint16_t *addresses, uint32_t *colours) {
  palette32(colours);
  if (mode != 0x13 || !screen_on()) return 0;
  ScanWalk w = scan_walk();
  for (int y = 0; y < 200; y++) {
    for (uint32_t i = 0; i < 320; i++) {
      uint32_t e = w.pan + i;
      uint32_t planar = (w.a + (e >> 2)) & 0xFFFF;
      uint32_t index = planar * 4 + (e & 3);
      int k = y * 320 + int(i);
      indices[k] = vram[index];
      addresses[k] = (planar >= 0x8000 || index > 63999) ? 0xFFFF : uint16_t(index);
    }
    w.a = uint16_t(w.a + w.step);
  }
  return 1;
}

static bool compose(uint32_t *frame, int w, int h) {
  if (viv_seam.canvas_active()) return viv_seam.compose_vga(frame);
  int iw = frame_w, ih = frame_h;
  size_t n = size_t(iw) * size_t(ih);
  if (mode == 3 && screen_on())
    vga_text_render(image);
  else if (mode == 0x13 && screen_on())
    vga_compose_13(image);
  else
    std::memset(image, 0, n * sizeof(uint32_t));
  if (!dirty && last_w == iw && last_h == ih && std::memcmp(image, last_frame, n * sizeof(uint32_t)) == 0)
    return false;
  dirty = 0;
  std::memcpy(last_frame, image, n * sizeof(uint32_t));
  last_w = iw;
  last_h = ih;
  // Safety: the host frame may differ from the card's size (a canvas size
  // left behind); only the rows and columns both have are written.
  int cw = w < iw ? w : iw, ch = h < ih ? h : ih;
  for (int y = 0; y < ch; y++)
    std::memcpy(frame + size_t(y) * size_t(w), image + size_t(y) * size_t(iw), size_t(cw) * sizeof(uint32_t));
  return true;
}

// The card's own image is composed only to be seen; the Vivid canvas
// takes the display pipeline's image.
static bool unseen() { return viv_seam.canvas_active() && viv_seam.compose_vga_unseen(); }

HostFrameSource vga_frame_source() { return compose; }

void vga_sandbox_regions(VivRegAdd add) {
  add(vram, VGA_VRAM_SIZE);
  add(dac, sizeof dac);
  add(&mode, 1);
  add(&crtc_index, 1);
  add(crtc, sizeof crtc);
  add(&seq_index, 1);
  add(seq, sizeof seq);
  add(&gc_index, 1);
  add(gc, sizeof gc);
  add(&attr_index, 1);
  add(attr, sizeof attr);
  add(&attr_flipflop, 1);
  add(&dac_windex, 1);
  add(&dac_wsub, 1);
  add(&dac_rindex, 1);
  add(&dac_rsub, 1);
  add(&dac_state, 1);
  add(dac_wbuf, sizeof dac_wbuf);
  add(&dirty, 1);
  add(vram + VGA_VRAM_SIZE, VGA_VRAM_SPARE);
}
