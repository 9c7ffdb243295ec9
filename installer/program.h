#pragma once

// The program as the machine starts it: console start-up, then the run.
[[noreturn]] void KestralProgram();
