// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef HEAPTUNING_H
#define HEAPTUNING_H

// Process-wide tuning of the heap, set where the process starts (main, and
// the tests and benchmarks that show camera frames).
class HeapTuning
{
public:
    // Every camera frame passes through several full-size picture and matrix
    // buffers on the GUI thread. glibc hands blocks that large back to the
    // system when they are freed, so each new frame would fault all their
    // pages in again (over 10 ms a frame at 1600 x 1200). This keeps them in
    // the heap instead; what the heap then holds is bounded by the largest
    // frame's working set.
    static void keepFrameBuffersInHeap();
};

#endif // HEAPTUNING_H
