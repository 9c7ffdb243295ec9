// Where the product goes: the prompt and field on row 3, the checks of the
// typed directory, and the directories the archives unpack into.
#pragma once

#include "text/counted_string.h"

// On return LastKey is Esc, or TargetDir holds an accepted directory.
void AskTarget();
bool ValidateTarget(TextView path);
// Normalises TargetDir and creates each archive's directory; false when a
// directory name the installer cannot use was configured.
bool PrepareTargetDirs();
// True when the name (no extension) is one DOS keeps for a device.
bool IsDeviceName(const uint8_t* name, uint8_t length);
