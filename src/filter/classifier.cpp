#include "filter/classifier.h"
