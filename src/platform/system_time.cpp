/*
 * Fills the platform's SYSTEMTIME from the system clock through the C library's local-time
 * conversion, and checks or derives calendar values with std::chrono's civil-calendar types.
 */
#include "platform/system_time.h"

#include <chrono>
#include <ctime>

namespace orvella {

void GetLocalTime(SYSTEMTIME& time) {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 become 2024 and 1.
    time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time.wDay = static_cast<uint16_t>(local.tm_mday);
    time.wHour = static_cast<uint16_t>(local.tm_hour);
    time.wMinute = static_cast<uint16_t>(local.tm_min);
    // A leap second reads as the last second of its minute.
    time.wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Taken from the same time_point as the seconds, so both describe one instant: 1234 ms since
    // the epoch gives 234.
    time.wMilliseconds =
        static_cast<uint16_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
}

bool IsValidDate(const SYSTEMTIME& time) {
    using namespace std::chrono;
    if (time.wYear < 1601 || time.wYear > 30827) {
        return false;
    }
    // ok() rejects month 0 or 13 and days past the month's end, such as 29 February 2023.
    return year_month_day(year(time.wYear), month(time.wMonth), day(time.wDay)).ok();
}

bool IsValidTimeOfDay(const SYSTEMTIME& time) {
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

uint16_t DayOfWeek(const SYSTEMTIME& time) {
    using namespace std::chrono;
    const sys_days date = year_month_day(year(time.wYear), month(time.wMonth), day(time.wDay));
    // c_encoding() counts Sunday as 0, the order wDayOfWeek uses.
    return static_cast<uint16_t>(weekday(date).c_encoding());
}

}  // namespace orvella
