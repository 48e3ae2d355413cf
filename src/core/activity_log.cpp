#include "core/activity_log.h"
