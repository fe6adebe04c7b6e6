// The high-resolution rasteriser: canvas-row span tables filled edge by
// edge, the classic colour words (solid, dither pair, checker, OR, AND,
// none) over the work 3D layer and the night layer, and square-pen lines.
#pragma once
#include <cstdint>
#include "platform/viv_seam.h"

struct HrEdge;

extern int32_t hr_miny;
// Shade code ORed into every cell written, and the night mode of the
// cells: 0 factor 0, 1 per pixel, 2 lit.
extern uint16_t hr_put_code;
extern uint8_t hr_put_night;

void hr_raster_begin();
// Writes the spans the pass's polygons and lines have kept (over the worker
// pool, row by row); whatever else reads or writes the 3D or night layers
// calls it first.
void hr_raster_flush();
// The kept spans handed to the workers: they are written while the caller
// goes on with what touches no layer (the backdrop's bands), until a
// flush, or any job of the pool, joins them.
void hr_raster_hand_off();
// Whether spans are kept, or a job the pool was handed may still write the
// layers (a flush joins it); and the mark of a backdrop row job running, in
// which spans are written without a flush (the job clears its rows first).
bool hr_raster_kept();
// A recorded fill's stamp onto the pass's 3D layer (l3d, with its night
// layer l3n), rows y.. y + rows - 1 of canvas columns x .. x + w - 1 in
// flat colour, kept among the spans in their order when the display pass
// keeps spans; false when it is to be written by the caller now.
bool hr_raster_keep_stamp(int32_t x, int32_t y, int32_t w, int32_t rows, uint8_t colour, uint16_t *l3d,
                          uint8_t *l3n);
// The flush at the pass end with the night pass end of each row right
// after its spans, in one row job.
void hr_raster_flush_end();
void hr_raster_row_job(bool on);
void span_run(int32_t y, int32_t x0, int32_t x1, uint8_t c, uint8_t e, bool pattern, bool skip);
void hr_put_span(int32_t y, int32_t x0, int32_t x1, uint8_t colour);
void hr_put(int32_t x, int32_t y, uint8_t colour);
void hr_edge_dda(const HrEdge *e);
void hr_wall_fill(int32_t a, int32_t b, int32_t x);
void hr_fill(uint16_t colour);
void hr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour);
void hr_draw_line_shaded(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour);
// The table rows of one canvas row (tests and the backdrop); false
// outside the tables.
bool hr_tab_row(int32_t y, int32_t *l, int32_t *r);
void hr_raster_regions(VivRegAdd add);

// The overlay objects' pass start (neutral until they are built).
void hr_obj_pass_begin();
