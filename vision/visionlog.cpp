/*
 * Defines the logging category once, however many files include the header.
 */
#include "vision/visionlog.h"

Q_LOGGING_CATEGORY(visionLog, "lensivo.vision")
