/*
 * Defines the logging category under which firmware code reports its messages.
 */
#include "firmware/firmwarelog.h"

Q_LOGGING_CATEGORY(firmwareLog, "lensivo.firmware")
