// Drawing one shape of a checked bank relative to the camera: level of
// detail, radius and frustum tests, moving parts, back faces and shading,
// BSP order, vertex projection with a near-plane bisection, edges and face
// lists. The same walk without drawing tells whether a point lies inside.
// All arguments that are offsets are DGROUP offsets; model offsets are
// offsets in the bank at cur_bank_seg.
#pragma once
#include <cstdint>

// Output cursor of bsp_visit into bsp_order.
extern uint16_t bsp_out;

void r3d_shared_verts();
void r3d_set_camera(uint16_t m, int16_t zoom);
void r3d_draw_object(uint16_t shape, int16_t x, int16_t y, int16_t z, uint16_t m, uint16_t states);
void r3d_probe_object(uint16_t shape, int16_t x, int16_t y, int16_t z, uint16_t m);
// Returns the offset of the model's vertex section, 0 when culled.
uint16_t object_head(uint16_t shape, int16_t x, int16_t y, int16_t z, uint16_t m, int probe);
int r3d_frustum_test(int16_t radius);
uint16_t r3d_setup_parts(uint16_t a, int16_t parts);
uint16_t r3d_planes(uint16_t a);
uint8_t r3d_plane_shade(uint16_t plane, uint16_t light);
void bsp_visit(uint16_t tree, uint16_t vis_base, uint8_t node);
uint16_t r3d_xform_vertices(uint16_t a);
void r3d_project(uint16_t src, uint16_t dst);
void r3d_near_bisect(uint16_t front, uint16_t behind);
void r3d_make_edge(uint16_t edge, uint16_t v0x8, uint16_t v1x8);
uint16_t r3d_build_edges(uint16_t a);
void r3d_draw_faces(uint16_t a);
void r3d_face_list(uint16_t a);
// Reports the walker's two host globals to the snapshot registry.
void r3d_sandbox_regions(void (*add)(void *p, uint32_t bytes));
