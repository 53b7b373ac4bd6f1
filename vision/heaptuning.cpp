// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "vision/heaptuning.h"

// Any header of the C library defines __GLIBC__ for glibc; without one
// before the test below, the tuning would silently compile to nothing.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void HeapTuning::keepFrameBuffersInHeap()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}
