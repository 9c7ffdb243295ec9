/*
 * Packs host times into the two 16-bit words of a DOS stamp and unpacks them, holding times
 * outside 1980 to 2107 at the nearest end.
 */
#include "platform/host/common/dos_stamp.h"

#include <algorithm>

void LocalDosStamp(time_t seconds, uint16_t* date, uint16_t* time) {
    struct tm t = {};
    if (localtime_r(&seconds, &t) == nullptr || t.tm_year < 80) {
        *date = (1 << 5) | 1;  // 1980-01-01
        *time = 0;
        return;
    }
    if (t.tm_year > 207) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    *time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

time_t HostTimeOfDosStamp(uint16_t date, uint16_t time) {
    struct tm t = {};
    t.tm_year = 80 + (date >> 9);
    // A month or day of 0 is read as 1.
    t.tm_mon = std::max(1, (date >> 5) & 15) - 1;
    t.tm_mday = std::max(1, date & 31);
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    // Lets mktime work out whether summer time applied on that date.
    t.tm_isdst = -1;
    return mktime(&t);
}
