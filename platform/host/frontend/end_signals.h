// The signals that ask a run without a terminal to end (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT: a CI job's timeout, a closed session, a Ctrl-C in the
// shell that started it). Caught, they end the program as the terminal's
// do: exit procedures, children ended, the log and dump written, status
// 128 + the signal's number.
#pragma once

namespace end_signals {

// Installs the handlers; SIGPIPE is ignored too, so a log on a closed pipe
// is a failed write and not a silent death.
void Catch();
// The signal that arrived since the last call, 0 when none did.
int Pending();

}  // namespace end_signals
