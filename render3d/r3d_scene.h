// One 3D view of the flight program: viewport and camera, sky and ground,
// objects placed relative to the camera origin and culled by the view cone
// of their kind, drawn at once or through the depth-sorted queue with its
// billboard sprites, and the complete main-view frame.
#pragma once
#include <cstdint>

// DrawQueueEntry fields.
constexpr uint16_t DQE_KEY = 0, DQE_SHADE = 4, DQE_FLAGS = 6, DQE_ID = 8;
constexpr uint16_t DQE_X = 10, DQE_Z = 12, DQE_ALT = 14, DQE_A0 = 16, DQE_A1 = 18, DQE_A2 = 20;
constexpr uint16_t DQE_BILLBOARD = 0x0400;
// Face colour tables.
constexpr uint16_t R3D_FACE_COLOURS_FULL = 0x7F60, R3D_FACE_COLOURS_LOW = 0x8360;
constexpr uint16_t R3D_FACE_COLOURS_HUD = 0x7D60;
constexpr uint8_t R3D_VIEW_COLOUR = 136;

void r3d_set_viewport(uint16_t ctx);
void r3d_set_camera_matrix(uint16_t h, uint16_t p, uint16_t r, int16_t zoom);
void r3d_begin_scene(uint16_t ctx, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt,
                     int16_t sky, int16_t zoom);
void r3d_set_origin(int16_t x, int16_t z, int16_t alt);
int r3d_cull_core(int16_t x, int16_t z, int16_t alt);
int r3d_cull_point(int16_t x, int16_t z, int16_t alt);
uint16_t r3d_depth_shade();
uint16_t r3d_scenery_id(uint16_t id);
void r3d_place_object(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt);
void r3d_draw_model(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r,
                    int16_t scale);
void r3d_queue_object(uint16_t id, int32_t x, int32_t z, int16_t alt, uint16_t h, uint16_t p, uint16_t r);
void r3d_queue_billboard(uint16_t code, int32_t x, int32_t z, int16_t alt, int16_t sx, int16_t sy,
                         int16_t size);
void r3d_queue_insert();
void r3d_draw_queued();
void r3d_end_scene();
void r3d_scene_draw(uint16_t h, uint16_t p, uint16_t r, int32_t x, int32_t z, int32_t alt, int16_t wx,
                    int16_t wy, int16_t w, int16_t ht);
// Scaled sprite centred at (x, y): ctx a GfxContext, table a DGROUP table
// of (offset, segment) per frame.
void sprite(uint16_t ctx, uint16_t table, int16_t x, int16_t y, int16_t size, uint16_t frame);
void r3d_sprite_main(int16_t x, int16_t y, int16_t size, uint16_t frame);
void r3d_sprite_tv(int16_t x, int16_t y, int16_t size, uint16_t frame);
void fx_explosion_sprite(int16_t x, int16_t y, int16_t size, uint16_t frame);
void r3d_matrix_obj_side();
void r3d_transpose49A0();
