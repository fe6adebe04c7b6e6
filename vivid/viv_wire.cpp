// Wires Vivid into the seams the lower layers own: the platform's calls into
// the canvas, the display pipeline and the options, the driver's page
// records and the renderer's records and high-resolution hooks.
#include "render3d/r3d_raster.h"
#include "render3d/r3d_seam.h"
#include "vivid/hr_edge2d.h"
#include "vivid/hr_night.h"
#include "vivid/hr_pass.h"
#include "vivid/viv_wide.h"
#include "vivid/hr_obj.h"
#include "render3d/r3d_world.h"
#include "render3d/r3d_terrain.h"
#include "vivid/hr_clip.h"
#include "vivid/hr_shade.h"
#include "vivid/viv_hooks.h"
#include "vivid/viv_rec_hooks.h"
#include "vivid/vivid.h"

// The OPL trace is kept only while the sandbox writes its hash file.
static void opl_trace(int reg, uint8_t value) {
  if (viv.sandbox_hash_path[0]) viv_opl_trace(reg, value);
}

void viv_wire() {
  viv_seam = VivSeam{
      .canvas_set_active = viv_canvas_set_active,
      .canvas_active = viv_canvas_active,
      .canvas_update = viv_canvas_update,
      .present_hold = viv_present_hold,
      .canvas_to_frame = viv_canvas_to_frame,
      .frame_to_canvas = viv_frame_to_canvas,
      .compose_vga = viv_compose_vga,
      .compose_vga_swap = viv_compose_vga_swap,
      .compose_vga_unseen = viv_compose_vga_unseen,
      .sandbox_deny = viv_sandbox_deny,
      .display_ready = viv_display_ready,
      .present_done = viv_present_done,
      .flight_end = viv_flight_end,
      .record_on = viv_record_on,
      .record_frame = viv_record_frame,
      .record_audio = viv_record_audio,
      .opl_trace = opl_trace,
      .parse_arg = viv_parse_arg,
      .env_args = viv_env_args,
      .self_test = [] { return viv.self_test; },
  };
  viv_rec.blit = viv_blit;
  // The HUD's lines and tick strips at canvas resolution.
  viv_rec.hud_begin = viv_hud_begin;
  viv_rec.hud_end_line = viv_hud_end_line;
  viv_rec.hud_begin_tick = viv_hud_begin_tick;
  viv_rec.hud_tick = viv_hud_tick;
  viv_rec.hud_end_tick = viv_hud_end_tick;
  viv_rec.rec_line = viv_rec_line;
  viv_rec.rec_fill = viv_rec_fill;
  viv_rec.rec_fill_run = viv_rec_fill_run;
  viv_rec.rec_art = viv_rec_art;
  viv_rec.rec_vecfill = viv_rec_vecfill;
  viv_rec.rec_remap = viv_rec_remap;
  viv_rec.page_cleared = viv_page_cleared;
  viv_rec.flip = viv_flip;
  // The renderer's records and the high-resolution pass.
  r3d_viv.shadow_on = &viv_shadow_on;
  r3d_viv.hr_active = viv_hr_active;
  r3d_viv.rec_3d = viv_rec_3d;
  r3d_viv.rec_span3d = viv_rec_span3d;
  r3d_viv.hr_shade_colour = hr_shade_colour;
  r3d_viv.hr_line = hr_line;
  r3d_viv.hr_poly_add_edge = hr_poly_add_edge;
  r3d_viv.hr_poly_finish = hr_poly_finish;
  // The scene's steps. Its viewport set-up passes the context, which the
  // pass does not need: it reads the viewport the set-up has just stored.
  // The face list hands the condition code already masked to seven bits.
  r3d_hooks.hr_project = hr_project;
  r3d_hooks.hr_make_edge = hr_make_edge;
  r3d_hooks.hr_sky_ground = hr_sky_ground;
  r3d_hooks.hr_night_cond = [](uint16_t k) { hr_night_cond(uint8_t(k & 0x7F)); };
  r3d_hooks.hr_night_elem = hr_night_elem;
  r3d_hooks.hr_shade_object = hr_shade_object;
  r3d_hooks.hr_shade_queue = hr_shade_queue;
  r3d_hooks.hr_shade_dequeue = hr_shade_dequeue;
  r3d_hooks.r3d_viewport = [](uint16_t) { viv_r3d_viewport(); };
  r3d_hooks.r3d_end = viv_r3d_end;
  // Billboards, sprites and dots of the scene.
  r3d_hooks.bill_note = viv_bill_note;
  r3d_hooks.bill_pending = viv_bill_pending;
  r3d_hooks.tv_sprite_pending = [](uint16_t edge, int16_t size) { viv_tv_sprite_pending(edge, size); };
  r3d_hooks.sprite_begin = [](uint16_t ctx) { return viv_sprite_begin(int16_t(ctx)); };
  r3d_hooks.sprite_end = [](uint16_t off, uint16_t seg, int16_t w) { viv_sprite_end(off, seg, w); };
  r3d_world_hooks.bill_size = viv_bill_size;
  r3d_world_hooks.dot_begin = viv_dot_begin;
  r3d_world_hooks.dot_end = [](int16_t colour) { viv_dot_end(uint8_t(colour)); };
  // The wide view's widened tests.
  r3d_hooks.wide_on = &viv_wide_on;
  r3d_hooks.wide_frustum = viv_wide_frustum;
  r3d_hooks.wide_kx = viv_wide_kx;
  r3d_hooks.wide_ky = viv_wide_ky;
  r3d_terrain_hooks.wide_cell = [](int level4, int16_t pitch, int octant, int i, int16_t *dx, int16_t *dz) {
    return viv_wide_cell(level4 != 0, pitch, octant, i, dx, dz);
  };
}
