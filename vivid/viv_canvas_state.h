// The canvas state its own files share: activity, view class and holds,
// the two page shadows and the six layers.
#pragma once
#include "vivid/viv_canvas.h"

extern bool cv_active;
extern int32_t cv_view;
extern bool cv_menu_on;
extern int32_t cv_menu_saved;
extern bool cv_present_hold;

extern ShadowCell *sh_work;
extern ShadowCell *sh_shown;
extern LayerCell *l3d_work, *l3d_shown, *lvec_work, *lvec_shown;
extern uint8_t *l3n_work, *l3n_shown;
extern uint64_t layer_px;
extern uint64_t layer_cap;

// The segment of the driver's work page (page 1).
uint16_t viv_work_seg();
