// A script's actions in the form the key feeder in DOSBox runs by itself:
// the host cannot reach into a running DOSBox, so everything the script
// does is decided inside DOS (tools/dosbox/dos/keyfeed.cpp reads it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/frontend/script/script.h"

struct Feed {
    std::vector<uint8_t> Bytes;
    // Dump n of the feeder: the file the script named.
    std::vector<std::string> Dumps;
};

// What the feeder's buffer holds, the end mark included.
constexpr size_t FeedCapacity = 12287;
// BIOS timer ticks a second.
constexpr double TicksPerSecond = 18.2065;

// Encodes the actions; false with "LINE: what is wrong" for an action
// DOSBox cannot do or a script too large for the feeder. `drives` tells
// the feeder how many diskettes a drive has, for an `insert X asked`.
bool EncodeFeed(const std::vector<ScriptAction>& actions, const ScriptDrives& drives, Feed* feed,
                std::string* error);
