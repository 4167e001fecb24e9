// Stand-in for the run-time library's date encoding.
#pragma once

#include <cstdint>

// A TDateTime counts days since 1899-12-30 00:00, the time of day as fraction.
using TDateTime = double;

// The date-time of a proleptic Gregorian date and time of day; no argument is
// tested. The day count and the milliseconds of the day meet in extended
// precision and are rounded to double once, so the result is the double
// nearest to days + ms / 86400000.
TDateTime EncodeDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second,
                         int32_t MilliSecond);
