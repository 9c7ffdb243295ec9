// The installation from start to exit.
#pragma once

void InitRun();
void ShowTitleBar();
void ShowWelcome();
// False when the target drive lacks the space; the message was shown.
bool CheckFreeSpace();
void ShowClosingMessage();
[[noreturn]] void Shutdown();

// The program's entry: runs the installation and ends the program.
[[noreturn]] void RunInstallation();
