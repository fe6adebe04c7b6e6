// Neutral forms of the Vivid hooks: the classic game runs whole through
// them. Each is replaced by the real one when its feature is built.
#include "vivid/viv_hooks.h"

// Recording.
bool viv_record_on() { return false; }
void viv_record_frame(const uint32_t *, int, int, int, int, double) {}
void viv_record_audio(const int16_t *, int) {}
void viv_opl_trace(int, uint8_t) {}
