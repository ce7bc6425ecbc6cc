#pragma once

#include <cstdint>

namespace orvella {

// A date and a time of day in the platform's 16-byte layout. Months count
// from 1, days of the week from 0 (Sunday), hours from 0 to 23.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;

    friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};
static_assert(sizeof(SYSTEMTIME) == 16);

// The current date and time in the local time zone.
void GetLocalTime(SYSTEMTIME& time);

// Whether the year, month and day name a day of the Gregorian calendar
// between the years 1601 and 30827, as the platform's dates do.
bool IsValidDate(const SYSTEMTIME& time);
// Whether the hour, minute, second and milliseconds name a time of day.
bool IsValidTimeOfDay(const SYSTEMTIME& time);
// The day of the week of a valid date, 0 for Sunday.
uint16_t DayOfWeek(const SYSTEMTIME& time);

}  // namespace orvella
