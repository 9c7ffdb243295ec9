// The Yes/No question with its pop-up list, and the list chooser under it.
#pragma once

#include <cstdint>

#include "text/counted_string.h"

// Asks in a framed box on `row`; true for Yes. Esc counts as No.
bool AskYesNo(TextView question, uint8_t defaultAnswer, uint8_t row, uint8_t restoreAttr);
// Lets the user pick one of the "|"-separated Labels beside the cursor; the
// Keys item of the same number goes to `result` ("N" after Esc). LastKey
// is 13 or 27 afterwards.
void ChooseFromList(TextView keys, TextView labels, Text255& result, uint8_t restoreAttr);
