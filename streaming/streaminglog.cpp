#include "streaming/streaminglog.h"

Q_LOGGING_CATEGORY(streamingLog, "lensivo.streaming")
