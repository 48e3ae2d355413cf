#include "filter/rule_files.h"
