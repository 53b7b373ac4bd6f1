#include "behavior/behaviorlog.h"

Q_LOGGING_CATEGORY(behaviorLog, "lensivo.behavior")
Q_LOGGING_CATEGORY(cameraLog, "lensivo.camera")
