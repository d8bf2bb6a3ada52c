#pragma once
#include <malloc.h>

// Picture buffers are megabytes each: keep them mapped on their own, so that they go back to the
// system when freed instead of staying in the heap after every capture. The smaller buffers of
// the encoder, on the other hand, are freed and needed again at every capture: up to 16 MiB of
// freed heap stays mapped, since mapping and touching fresh pages again takes milliseconds each time.
// Called first thing in main, by the program and by the capture benchmark alike.
inline void keepPictureBuffersOffTheHeap() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
}
