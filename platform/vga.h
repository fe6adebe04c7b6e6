// The emulated VGA card: 256 KB of video memory, DAC, register files and
// their ports, retrace timing on the host clock, modes 3 and 13h, and the
// frame source that turns the shown screen into the host's 32-bit frame.
#pragma once
#include <cstdint>
#include "platform/host.h"
#include "platform/viv_seam.h"

constexpr uint32_t VGA_VRAM_SIZE = 0x40000;   // 256 KB
// Safety: a spare stretch after the 256 KB, never shown: a segment above
// AC00h reaches past the end with its 16-bit offsets (AFFFh at most
// (FFFh x 64) + FFFFh bytes in), and lands here instead of outside.
constexpr uint32_t VGA_VRAM_SPARE = 0x10000;
constexpr int VGA_CRTC_REGS = 25;
constexpr int VGA_SEQ_REGS = 5;
// Sequencer clocking mode register and its screen-off bit.
constexpr uint8_t SEQ_CLOCKING = 0x01;
constexpr uint8_t SEQ_SCREEN_OFF = 0x20;
constexpr int VGA_GC_REGS = 9;
constexpr int VGA_ATTR_REGS = 21;
constexpr int VGA_LOOK_SIZE = 768 + VGA_CRTC_REGS + VGA_ATTR_REGS + VGA_SEQ_REGS;   // 819

// Retrace timing: one frame is 14368000000 / 1007 ns, as one host tick.
constexpr uint64_t VGA_FRAME_NUM_NS = 14368000000ull;
constexpr uint64_t VGA_FRAME_DEN = 1007;
constexpr uint64_t VGA_VRETRACE_START_NS = 13092353;   // phase where vertical retrace begins
constexpr uint64_t VGA_VRETRACE_LEN_NS = 63555;
constexpr uint64_t VGA_LINE_NS = 31777;
constexpr uint64_t VGA_HBLANK_FROM_NS = 25420;          // blanking when line phase > this

void vga_init();
void vga_set_mode(int mode);
int vga_mode();
uint8_t *vga_vram();

// Host pointer for a segment A000h..AFFFh; the 64 KB the segment spans
// from there always lies inside video memory and its spare stretch. Other
// segments are fatal.
uint8_t *vga_page(uint16_t segment);

void vga_dac_set(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
void vga_dac_get(uint8_t index, uint8_t *r, uint8_t *g, uint8_t *b);

void vga_out(uint16_t port, uint8_t value);
void vga_outw(uint16_t port, uint16_t value);
// The port's byte, or FFFFFFFFh for a port the card does not answer.
uint32_t vga_in(uint16_t port);

void vga_wait_vretrace_active();

// Retrace phases of host time t (ns), as the status port and the wait use
// them.
uint64_t vga_frame_start_ns(uint64_t t);
bool vga_in_vretrace(uint64_t t);
bool vga_in_hblank(uint64_t t);
// Where vga_wait_vretrace_active waits to from host time t: the start of
// this frame's retrace, or of the next frame's once this one's is over;
// t itself inside a retrace.
uint64_t vga_next_vretrace_ns(uint64_t t);

// The look: DAC, CRTC 00h..18h, attribute 00h..14h and SEQ 00h..04h, in
// that order, VGA_LOOK_SIZE bytes.
int vga_look_size();
void vga_look_get(uint8_t *buf);
void vga_look_set(const uint8_t *buf);

// The shown mode 13h screen: 1, or 0 (and, for vga_compose_13, a black
// picture) when the mode is not 13h or the screen is off. vga_shown_frame
// fills the 256 colours either way.
int vga_compose_13(uint32_t *out);
int vga_shown_frame(uint8_t *indices, uint16_t *addresses, uint32_t *colours);

// The frame source vga_init installs with the host.
HostFrameSource vga_frame_source();

// Registers every piece of card state for the display pipeline's snapshot.
void vga_sandbox_regions(VivRegAdd add);

// The text screen as a 640 x 400 frame (vgatext.cpp).
void vga_text_render(uint32_t *out);
