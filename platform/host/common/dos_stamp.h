// Host times as DOS stamps a file's last write, and back: local time, in
// two-second steps, within the years 1980 to 2107 that the date holds.
#pragma once

#include <cstdint>
#include <ctime>

void LocalDosStamp(time_t seconds, uint16_t* date, uint16_t* time);
time_t HostTimeOfDosStamp(uint16_t date, uint16_t time);
