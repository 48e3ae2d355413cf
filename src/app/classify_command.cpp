#include "app/classify_command.h"
