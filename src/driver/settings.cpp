/*
 * Defines the process-wide settings record.
 */
#include "driver/settings.h"

// Static storage: plain members without an initializer start at zero.
settings_record settings;
