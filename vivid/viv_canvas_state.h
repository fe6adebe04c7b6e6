// The canvas state its own files share: activity, view class and holds,
// the two page shadows and the layer set of work and shown layers.
#pragma once
#include "vivid/viv_canvas.h"
#include <cstddef>

extern bool cv_active;
extern int32_t cv_view;
extern bool cv_menu_on;
extern int32_t cv_menu_saved;
extern bool cv_present_hold;

extern ShadowCell *sh_work;
extern ShadowCell *sh_shown;
extern LayerSet cv_layers;

// Copies written past the cache, for images and layers written whole and
// not read back soon: their lines need not be fetched first. A thread
// ends its copies with viv_stream_done before it hands the data on.
void viv_stream_copy(void *dst, const void *src, size_t bytes);
void viv_stream_done();
// A copy of bytes split over the pool (main thread only, as the pool's
// jobs); streamed past the cache when the data is not read back soon.
void viv_par_copy(void *dst, const void *src, size_t bytes, bool stream);
// Copies that follow one another with nothing between them, done as one
// job of the pool so that the workers wake once for all: each part's
// pieces go to the threads as they come for them, streamed or not.
// With pick, the part is cut in bands of `band` bytes: a band comes from
// src where its pick byte is set, and from alt where it is not, or is left
// as it is when alt is null.
struct ParCopyPart {
  void *dst;
  const void *src;
  size_t bytes;
  bool stream;
  const void *alt = nullptr;
  const uint8_t *pick = nullptr;
  size_t band = 0;
};
void viv_par_copy_parts(const ParCopyPart *parts, int32_t n);

// The segment of the driver's work page (page 1).
uint16_t viv_work_seg();
