// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#include "worldcamera.h"

#include "simlens.h"

namespace WorldCamera {

// Fills the program's camera model from the simulated lens field by field. Nothing is converted,
// so both types have to keep the same units and signs.
CameraModel modelOf(const SimLens &lens)
{
    CameraModel model;
    model.width = lens.width;
    model.height = lens.height;
    model.mmPerPixel = lens.mmPerPixel;
    model.rotationDegrees = lens.rotationDegrees;
    model.k1 = lens.k1;
    model.k2 = lens.k2;
    model.offset = lens.offset;
    return model;
}

} // namespace WorldCamera
