// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Lensivo authors
#ifndef TEXTUREDPICTURE_H
#define TEXTUREDPICTURE_H

#include <QImage>

// A 1600 x 1200 RGB32 picture with edges at every scale, like a camera frame
// of a textured surface, so that no step of the picture maths meets a
// uniform picture. The same seed gives the same picture.
QImage texturedPicture(quint32 seed);

#endif // TEXTUREDPICTURE_H
