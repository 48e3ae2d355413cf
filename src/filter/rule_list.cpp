#include "filter/rule_list.h"
