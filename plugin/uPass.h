#pragma once

#include "rtl/DateUtils.h"

// The plug-in's fixed date-time, 2012-04-03 14:15:09.000.
TDateTime TombrelDate();
