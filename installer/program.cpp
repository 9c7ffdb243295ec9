/*
 * Brings up the console and the runner before the installation, which never returns.
 */
#include "installer/program.h"

#include "console/startup.h"
#include "installer/sequence.h"
#include "runner/runner.h"

void KestralProgram() {
    ConsoleStartup();
    RunnerInit();
    RunInstallation();
}
