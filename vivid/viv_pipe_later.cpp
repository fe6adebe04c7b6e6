// Parts the display pipeline drives that are not in this build yet, in
// their neutral forms: no map display is prepared, nothing is recorded per refresh and no
// statistics are printed.
#include "vivid/viv_pipe.h"

void viv_map_prepare(double) {}
void viv_map_apply(double) {}
void viv_map_frame() {}
bool viv_map_active() { return false; }
void viv_map_trace(FILE *, uint64_t, int32_t) {}
void viv_record_sub(const uint32_t *, int32_t, int32_t, double) {}
void viv_stats_hash_line() {}
void viv_stats_register_exit() {}
void viv_stats_stage(int, uint64_t) {}
void viv_stats_disp() {}
