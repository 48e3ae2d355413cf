#include "pop3/waits.h"
