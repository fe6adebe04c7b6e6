// The emulated real-mode memory: bounded block accessors, the machine set-up
// (vectors, ROM bytes, BIOS data area) and the first-fit DOS memory arena.
#include "platform/mem.h"
#include "platform/host.h"
#include <cstring>

uint8_t mem[MEM_SIZE];
uint16_t cur_dgroup;

size_t mem_span(uint32_t lin, size_t n) {
  if (lin >= MEM_SIZE) return 0;
  size_t room = MEM_SIZE - lin;
  return n < room ? n : room;
}

void mem_read(uint16_t seg, uint16_t off, void *dst, size_t n) {
  uint8_t *d = static_cast<uint8_t *>(dst);
  for (size_t i = 0; i < n; i++) d[i] = mem_u8(seg, uint16_t(off + i));
}

void mem_write(uint16_t seg, uint16_t off, const void *src, size_t n) {
  const uint8_t *s = static_cast<const uint8_t *>(src);
  for (size_t i = 0; i < n; i++) mem_w8(seg, uint16_t(off + i), s[i]);
}

void mem_set(uint16_t seg, uint16_t off, uint8_t v, size_t n) {
  for (size_t i = 0; i < n; i++) mem_w8(seg, uint16_t(off + i), v);
}

void mem_copy_from(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, size_t n) {
  // Forward byte order, as REP MOVSB: an overlapping copy repeats bytes.
  for (size_t i = 0; i < n; i++)
    mem_w8(dseg, uint16_t(doff + i), mem_u8(sseg, uint16_t(soff + i)));
}

// --- machine ---

uint16_t dos_owner = DOS_LOADER_OWNER;

constexpr uint16_t ROM_SEG = 0xF000;
constexpr uint16_t ROM_IRET = 0xFF53;
constexpr uint16_t ROM_MODEL = 0xFFFE;

void mem_init_machine() {
  std::memset(mem, 0, sizeof mem);
  for (uint16_t v = 0; v < 256; v++) {
    mem_w16(0, uint16_t(v * 4), ROM_IRET);
    mem_w16(0, uint16_t(v * 4 + 2), ROM_SEG);
  }
  mem_w8(ROM_SEG, ROM_IRET, 0xCF);
  mem_w8(ROM_SEG, ROM_MODEL, 0xFC);
  mem_w16(BDA_SEG, BDA_EQUIPMENT, 0x0021);
  mem_w16(BDA_SEG, BDA_MEMORY_KB, 640);
  mem_w8(BDA_SEG, BDA_KBD_FLAGS, 0);
  mem_w16(BDA_SEG, BDA_KBD_HEAD, 0x001E);
  mem_w16(BDA_SEG, BDA_KBD_TAIL, 0x001E);
  mem_w8(BDA_SEG, BDA_VIDEO_MODE, 3);
  mem_w16(BDA_SEG, BDA_TEXT_COLUMNS, 0x0050);
  mem_w16(BDA_SEG, BDA_CRTC_PORT, 0x03D4);
  mem_w32(BDA_SEG, BDA_TICKS, 0);
  mem_w16(BDA_SEG, BDA_KBD_START, 0x001E);
  mem_w16(BDA_SEG, BDA_KBD_END, 0x003E);
}

// --- DOS memory arena ---

static uint8_t mcb_sig(uint16_t m) { return mem_u8(m, MCB_SIG); }
static uint16_t mcb_owner(uint16_t m) { return mem_u16(m, MCB_OWNER); }
static uint16_t mcb_size(uint16_t m) { return mem_u16(m, MCB_SIZE); }
static void mcb_set(uint16_t m, uint8_t sig, uint16_t owner, uint16_t size) {
  mem_w8(m, MCB_SIG, sig);
  mem_w16(m, MCB_OWNER, owner);
  mem_w16(m, MCB_SIZE, size);
}
static bool sig_ok(uint8_t s) { return s == 'M' || s == 'Z'; }

[[noreturn]] static void arena_corrupt(uint16_t m) {
  host_fatal("DOS memory arena corrupt at %04X", m);
}

// Checks the signature of m and that its block stays below the top of the
// arena. Safety: a size overwritten by a program would otherwise let the
// walk run into the VGA window, the ROM and past mem, or hand out memory
// there; each step moves strictly upwards below A000h, so a walk ends.
static void mcb_check(uint16_t m) {
  uint8_t s = mcb_sig(m);
  if (!sig_ok(s)) arena_corrupt(m);
  uint32_t end = uint32_t(m) + 1 + mcb_size(m);
  if (end > DOS_MEM_TOP || (s == 'M' && end >= DOS_MEM_TOP)) arena_corrupt(m);
}

// The control block after an 'M' block m (already checked).
static uint16_t mcb_next(uint16_t m) {
  uint16_t n = uint16_t(m + 1 + mcb_size(m));
  if (!sig_ok(mcb_sig(n))) arena_corrupt(n);
  mcb_check(n);
  return n;
}

// Joins the free blocks directly after m into it; the joined block takes
// the signature of the last block absorbed.
static void mcb_join_free(uint16_t m) {
  while (mcb_sig(m) == 'M') {
    uint16_t n = mcb_next(m);
    if (mcb_owner(n) != 0) break;
    mcb_set(m, mcb_sig(n), mcb_owner(m), uint16_t(mcb_size(m) + mcb_size(n) + 1));
  }
}

// Cuts block m down to paras, leaving the rest as a free block after it.
static void mcb_split(uint16_t m, uint16_t paras) {
  uint16_t size = mcb_size(m);
  if (size <= paras) return;
  mcb_set(uint16_t(m + 1 + paras), mcb_sig(m), 0, uint16_t(size - paras - 1));
  mem_w8(m, MCB_SIG, 'M');
  mem_w16(m, MCB_SIZE, paras);
}

void dos_arena_reset(uint16_t seg, uint16_t paras) {
  mcb_set(uint16_t(seg - 1), 'M', seg, paras);
  mcb_set(uint16_t(seg + paras), 'Z', 0, uint16_t(0x9FFF - seg - paras));
}

bool dos_mem_alloc(uint16_t paras, uint16_t *out_seg) {
  uint16_t m = MCB_FIRST;
  if (!sig_ok(mcb_sig(m))) arena_corrupt(m);
  uint16_t largest = 0;
  for (;;) {
    mcb_check(m);
    if (mcb_owner(m) == 0) {
      mcb_join_free(m);
      uint16_t size = mcb_size(m);
      if (size >= paras) {
        mcb_split(m, paras);
        mem_w16(m, MCB_OWNER, dos_owner);
        *out_seg = uint16_t(m + 1);
        return true;
      }
      if (size > largest) largest = size;
    }
    if (mcb_sig(m) == 'Z') break;
    m = mcb_next(m);
  }
  *out_seg = largest;
  return false;
}

bool dos_mem_free(uint16_t seg) {
  uint16_t m = uint16_t(seg - 1);
  if (!sig_ok(mcb_sig(m))) return false;
  mem_w16(m, MCB_OWNER, 0);
  return true;
}

bool dos_mem_resize(uint16_t seg, uint16_t paras, uint16_t *out_max) {
  uint16_t m = uint16_t(seg - 1);
  if (!sig_ok(mcb_sig(m))) {
    *out_max = 0;
    return false;
  }
  mcb_check(m);
  uint16_t size = mcb_size(m);
  if (mcb_sig(m) == 'M') {
    uint16_t n = mcb_next(m);
    if (mcb_owner(n) == 0) mcb_join_free(n);
    if (mcb_owner(n) != 0) {
      if (paras > size) {
        *out_max = size;
        return false;
      }
    } else {
      uint16_t avail = uint16_t(size + mcb_size(n) + 1);
      if (paras > avail) {
        *out_max = avail;
        return false;
      }
      mcb_set(m, mcb_sig(n), mcb_owner(m), avail);
    }
  } else if (paras > size) {
    *out_max = size;
    return false;
  }
  mcb_split(m, paras);
  return true;
}

uint16_t dos_mem_largest() {
  uint16_t out;
  if (dos_mem_alloc(0xFFFF, &out)) host_fatal("DOS arena: 0FFFFh paragraphs allocated?");
  return out;
}

void dos_mem_free_owned(uint16_t owner) {
  uint16_t m = MCB_FIRST;
  for (;;) {
    mcb_check(m);
    if (mcb_owner(m) == owner) mem_w16(m, MCB_OWNER, 0);
    if (mcb_sig(m) == 'Z') return;
    m = mcb_next(m);
  }
}

static uint16_t bytes_to_paras(uint16_t bytes) { return uint16_t((uint32_t(bytes) + 15) >> 4); }

int dos_allocmem(uint16_t bytes) {
  uint16_t seg;
  return dos_mem_alloc(bytes_to_paras(bytes), &seg) ? seg : 8;
}

int dos_allocmem_paras(uint16_t paras, uint16_t *out_seg) {
  return dos_mem_alloc(paras, out_seg) ? 0 : 8;
}

int dos_freemem(uint16_t seg) { return dos_mem_free(seg) ? 0 : 9; }

uint16_t mem_alloc_chk(uint16_t bytes) {
  uint16_t seg;
  if (!dos_mem_alloc(bytes_to_paras(bytes), &seg) || seg < 16)
    host_fatal("Insufficient system memory - AllocBuffer");
  return seg;
}

int mem_free_chk(uint16_t seg) {
  if (!dos_mem_free(seg)) host_fatal("Buffer dealloc error");
  return 1;
}

int dos_freemem_chk(uint16_t seg) {
  if (!dos_mem_free(seg)) host_fatal("Error releasing overlay memory");
  return 1;
}
