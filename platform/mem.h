// The emulated real-mode memory (1 MB + 64 KB) and its bounded accessors,
// the interrupt vector table, BIOS bytes and the DOS memory arena.
#pragma once
#include <cstdint>
#include <cstddef>

constexpr uint32_t MEM_SIZE = 0x110000;
extern uint8_t mem[MEM_SIZE];

// Segment of the running program's DGROUP, 0 when none.
extern uint16_t cur_dgroup;

// Linear address of seg:off. Any pair up to FFFF:FFFF stays inside mem.
inline uint32_t mem_lin(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }

// Byte, word and dword access by segment and offset. Offsets wrap at 64 KB
// within the segment, as on the original machine.
inline uint8_t mem_u8(uint16_t seg, uint16_t off) { return mem[mem_lin(seg, off)]; }
inline void mem_w8(uint16_t seg, uint16_t off, uint8_t v) { mem[mem_lin(seg, off)] = v; }
inline uint16_t mem_u16(uint16_t seg, uint16_t off) {
  return uint16_t(mem_u8(seg, off) | (mem_u8(seg, uint16_t(off + 1)) << 8));
}
inline void mem_w16(uint16_t seg, uint16_t off, uint16_t v) {
  mem_w8(seg, off, uint8_t(v));
  mem_w8(seg, uint16_t(off + 1), uint8_t(v >> 8));
}
inline uint32_t mem_u32(uint16_t seg, uint16_t off) {
  return mem_u16(seg, off) | (uint32_t(mem_u16(seg, uint16_t(off + 2))) << 16);
}
inline void mem_w32(uint16_t seg, uint16_t off, uint32_t v) {
  mem_w16(seg, off, uint16_t(v));
  mem_w16(seg, uint16_t(off + 2), uint16_t(v >> 16));
}

// The running program's data segment.
inline uint8_t dg_u8(uint16_t off) { return mem_u8(cur_dgroup, off); }
inline uint16_t dg_u16(uint16_t off) { return mem_u16(cur_dgroup, off); }
inline uint32_t dg_u32(uint16_t off) { return mem_u32(cur_dgroup, off); }
inline int16_t dg_s16(uint16_t off) { return int16_t(dg_u16(off)); }
inline void dg_w8(uint16_t off, uint8_t v) { mem_w8(cur_dgroup, off, v); }
inline void dg_w16(uint16_t off, uint16_t v) { mem_w16(cur_dgroup, off, v); }
inline void dg_w32(uint16_t off, uint32_t v) { mem_w32(cur_dgroup, off, v); }

// Block copies and fills by segment and offset, bounded to mem: a run that
// would pass the end of mem is cut there. Each offset wraps within its
// segment byte by byte, as a 16-bit string instruction would.
void mem_read(uint16_t seg, uint16_t off, void *dst, size_t n);
void mem_write(uint16_t seg, uint16_t off, const void *src, size_t n);
// Writes v n times (the run-time's rtl_mem_fill writes zeros instead).
void mem_set(uint16_t seg, uint16_t off, uint8_t v, size_t n);
// Every copy between two places in mem takes its source first, as
// rtl_mem_copy, mem_copy_w and movedata do; forward byte by byte.
void mem_copy_from(uint16_t sseg, uint16_t soff, uint16_t dseg, uint16_t doff, size_t n);
// Bounded linear access for whole blocks (DOS blocks are paragraph
// aligned): returns the count of bytes that fit, 0 when lin is outside.
size_t mem_span(uint32_t lin, size_t n);

// --- machine and DOS arena ---
// BIOS data area (segment 0040h) words the programs and the BIOS services read.
constexpr uint16_t BDA_SEG = 0x0040;
constexpr uint16_t BDA_EQUIPMENT = 0x0010;
constexpr uint16_t BDA_MEMORY_KB = 0x0013;
constexpr uint16_t BDA_KBD_FLAGS = 0x0017;
constexpr uint16_t BDA_KBD_HEAD = 0x001A;
constexpr uint16_t BDA_KBD_TAIL = 0x001C;
constexpr uint16_t BDA_KBD_RING = 0x001E;      // 16 words, at most 15 keys
constexpr uint16_t BDA_KBD_RING_END = 0x003E;
constexpr uint16_t BDA_VIDEO_MODE = 0x0049;
constexpr uint16_t BDA_TEXT_COLUMNS = 0x004A;
constexpr uint16_t BDA_CRTC_PORT = 0x0063;
constexpr uint16_t BDA_TICKS = 0x006C;         // dword
constexpr uint16_t BDA_KBD_START = 0x0080;
constexpr uint16_t BDA_KBD_END = 0x0082;

// Zeroes mem and writes the interrupt vectors (all F000:FF53), the IRET and
// machine-model ROM bytes and the BIOS data area words.
void mem_init_machine();

// Memory control block: one paragraph directly below each DOS block.
constexpr uint16_t MCB_FIRST = 0x01FF;     // first control block of the chain
constexpr uint16_t MCB_SIG = 0;            // 'M' more blocks follow, 'Z' last
constexpr uint16_t MCB_OWNER = 1;          // owner segment, 0 = free
constexpr uint16_t MCB_SIZE = 3;           // paragraphs, not counting the MCB
constexpr uint16_t DOS_MEM_TOP = 0xA000;   // the arena ends below the VGA window
constexpr uint16_t DOS_LOADER_OWNER = 0x0200;
// The chain's arena: the loader's own block, the rest free from 027Dh.
constexpr uint16_t DOS_LOADER_SEG = 0x0200;
constexpr uint16_t DOS_LOADER_PARAS = 124;

// Owner written into newly allocated blocks: the loader (0200h) or the
// running program's PSP.
extern uint16_t dos_owner;
void dos_arena_reset(uint16_t seg, uint16_t paras);
// First fit. On failure *out_seg is the size of the largest free block.
bool dos_mem_alloc(uint16_t paras, uint16_t *out_seg);
bool dos_mem_free(uint16_t seg);
// On failure *out_max is the largest size the block could have.
bool dos_mem_resize(uint16_t seg, uint16_t paras, uint16_t *out_max);
uint16_t dos_mem_largest();
void dos_mem_free_owned(uint16_t owner);

// The programs' DOS memory calls.
int dos_allocmem(uint16_t bytes);                           // segment, or 8
int dos_allocmem_paras(uint16_t paras, uint16_t *out_seg);  // 0, or 8 (out = largest)
int dos_freemem(uint16_t seg);                              // 0, or 9
// Checked variants: failure ends the run with the original programs' texts.
uint16_t mem_alloc_chk(uint16_t bytes);
int mem_free_chk(uint16_t seg);                             // nonzero
int dos_freemem_chk(uint16_t seg);                          // nonzero
