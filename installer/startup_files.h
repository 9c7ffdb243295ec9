// The offers to adapt the machine's start-up files, CONFIG.SYS and
// AUTOEXEC.BAT on the boot drive, keeping the previous versions as
// CONFIG.OLD and AUTOEXEC.OLD.
#pragma once

void OfferConfigUpdate();
void UpdateConfigSys();
void OfferAutoexecUpdate();
void UpdateAutoexecBat();
