// Buffers of a canvas's size (layers, composed images, the host's frame),
// which every thread reads or writes at every display refresh.
#pragma once
#include <cstddef>

// bytes of memory for std::free, zeroed when asked; null when memory is
// short. One of several megabytes starts on a huge-page boundary and is
// advised onto huge pages: where the system grants them, a pass over it
// takes a few TLB entries instead of a page walk every 4 KB.
void *big_alloc(size_t bytes, bool zero);
