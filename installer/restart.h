// The offer to restart the computer once the distribution diskette is out.
#pragma once

// Returns only when the user declines.
void OfferRestart();
// True while the last archive's file is seen in the source drive's current
// directory.
bool DiskStillInDrive();
