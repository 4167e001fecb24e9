/*
 * Converts a calendar date and time of day into a TDateTime: whole days counted from its epoch,
 * plus the elapsed fraction of the day.
 */
#include "rtl/DateUtils.h"

TDateTime EncodeDateTime(int32_t Year, int32_t Month, int32_t Day, int32_t Hour, int32_t Minute, int32_t Second,
                         int32_t MilliSecond) {
    static const int32_t DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    const int32_t y = Year - 1;
    // Days from 0001-01-01 to the date, less the 693594 days up to 1899-12-30.
    const int32_t days =
        y * 365 + y / 4 - y / 100 + y / 400 + DaysBefore[Month - 1] + (leap && Month > 2) + Day - 693594;
    const int32_t ms = ((Hour * 60 + Minute) * 60 + Second) * 1000 + MilliSecond;
    const long double time = (long double)ms / 86400000.0L;
    // Before the epoch the fraction is subtracted: day -1 at 06:00 gives -1.25, not -0.75.
    return double(days >= 0 ? days + time : days - time);
}
