// The offers to adapt the machine's start-up files, CONFIG.SYS and
// AUTOEXEC.BAT on the boot drive, keeping the previous versions as
// CONFIG.OLD and AUTOEXEC.OLD.
#pragma once

#include "text/counted_string.h"

void OfferConfigUpdate();
void UpdateConfigSys();
void OfferAutoexecUpdate();
void UpdateAutoexecBat();
// Takes out of CONFIG.SYS (config) or AUTOEXEC.BAT what the record at
// `record` says the installation wrote into it, the file rewritten as an
// installation rewrites it, its present form kept as the .OLD file. False
// when the file could not be written (the user was told).
bool UndoStartupFile(bool config, TextView record);
