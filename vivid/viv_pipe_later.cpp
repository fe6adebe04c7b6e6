// Parts the display pipeline drives that are not in this build yet, in
// their neutral forms: no map display is prepared.
#include "vivid/viv_pipe.h"

void viv_map_prepare(double) {}
void viv_map_apply(double) {}
void viv_map_frame() {}
bool viv_map_active() { return false; }
void viv_map_trace(FILE *, uint64_t, int32_t) {}
void viv_map_stats(FILE *) {}
