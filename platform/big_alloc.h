// Buffers of a canvas's size (layers, composed images, the host's frame),
// which every thread reads or writes at every display refresh.
#pragma once
#include <cstddef>

// bytes of memory for std::free, zeroed when asked; null when memory is
// short. A block of 4 MB or more is asked for on a 2 MB boundary and, when
// it is given one, advised onto huge pages: where the system grants them, a
// pass over it takes a few TLB entries instead of a page walk every 4 KB.
// When no aligned block can be had it is a plain one on small pages, as
// every smaller block is; huge pages are advice, never a promise.
void *big_alloc(size_t bytes, bool zero);
