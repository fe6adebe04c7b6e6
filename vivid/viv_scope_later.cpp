// The map display's decisions the scope pass reads, in their neutral
// forms until the map display defines them: the scope is never taken over.
#include "vivid/viv_scope.h"

bool viv_map_scope_on() { return false; }
bool viv_map_pass_disp() { return false; }
double viv_map_pass_alpha() { return 1.0; }
void viv_map_trace_row(uint8_t, int16_t, const int32_t *, const int32_t *, const int32_t *) {}
