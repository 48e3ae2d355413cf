#include "platform/sys_info.h"
