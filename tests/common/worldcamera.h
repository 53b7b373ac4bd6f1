// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef WORLDCAMERA_H
#define WORLDCAMERA_H

#include "vision/cameramodel.h"

class SimLens;

namespace WorldCamera {

// The simulated world's camera as the program's model describes it: the
// truth a fit is measured against.
CameraModel modelOf(const SimLens &lens);

} // namespace WorldCamera

#endif // WORLDCAMERA_H
