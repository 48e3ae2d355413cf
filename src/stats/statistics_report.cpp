#include "stats/statistics_report.h"
