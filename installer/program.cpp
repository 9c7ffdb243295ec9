#include "installer/program.h"

#include "console/startup.h"
#include "installer/sequence.h"

void KestralProgram() {
    ConsoleStartup();
    RunInstallation();
}
