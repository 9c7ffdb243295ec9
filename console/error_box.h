// One error in a one-line box near the bottom of the screen, until a key.
#pragma once

#include "text/counted_string.h"

// Area "TARGET" (in any case) restores the area in ScreenAttr, any other in
// ErrorRestoreAttr.
void ErrorBox(TextView text, TextView area);
