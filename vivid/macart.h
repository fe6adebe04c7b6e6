// The Mac cockpit art: the four picture slots, the .mpic reader, the copy of
// the PC cockpit page and the --mac-art-test self-test.
#pragma once
#include "vivid/macsit.h"
#include <cstdint>
#include <cstdio>

constexpr int MAC_PICS = 4;
constexpr int MAC_PIC_FRONT = 0;  // "CockpitOff"
constexpr int MAC_PIC_LEFT = 1;   // "LeftCock", view code 42h
constexpr int MAC_PIC_RIGHT = 2;  // "RightCock", view code 43h
constexpr int MAC_PIC_REAR = 3;   // "RearCock", view code 41h
extern const char *const mac_pic_names[MAC_PICS];

bool viv_mac_on();
const MacPicture *viv_mac_pic(int index);
const MacPicture *viv_mac_view_pic(int32_t view_code);
bool viv_mac_front();
void viv_mac_pit_loaded();
const uint8_t *viv_mac_pit();
int viv_mac_selftest();

// The front picture's elements: kind 0 a display window, 1 a two-state
// lamp, 2 a warning light; rects inclusive.
struct MacFrontEl {
  uint8_t kind;
  int16_t cx0, cy0, cx1, cy1;  // in the 320x200 frame
  int16_t mx0, my0, mx1, my1;  // in the 640x480 front picture
};
constexpr int MAC_FRONT_ELS = 35;
extern const MacFrontEl viv_mac_front_els[MAC_FRONT_ELS];

// The Mac modes of the canvas composition: true when it composed out (a
// look's picture or the front picture), false for the ordinary compose.
struct ComposeSrc;
bool viv_mac_compose(uint32_t *out, const uint8_t *frame, const uint16_t *addresses, const uint32_t *colours,
                     const ComposeSrc *src);

// Reads one .mpic file into a slot; false (slot untouched) when it is not a picture.
bool mac_mpic_read(const char *path, MacPicture *pic);
bool mac_mpic_from(FILE *f, MacPicture *pic);
// Tests only: forgets every slot, the page copy and the front cache, as at
// program start.
void viv_mac_reset();
void viv_mac_compose_reset();
