// Crash handling. A crashing thread writes a text crash report into the dump
// folder with async-signal-safe calls only, then re-executes the program in
// crash-helper mode, which grabs the desktop, finds the newest dump and log
// and hands them to the outside feedback program. No Qt runs in the handler.
#pragma once

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack, and std::set_terminate. Reads $HOME and the program's path
// once, here, so the handler needs nothing that is unsafe in a signal.
void installCrashHandler();

// The language code handed to the feedback program (the application's "locale").
void setCrashLocale(const char* locale);

// The first argument that puts the program into crash-helper mode.
inline constexpr const char kCrashHelperArgument[] = "--kavoplay-crash-helper";

// True when argv asks for crash-helper mode.
bool isCrashHelperInvocation(int argc, char** argv);
// Runs crash-helper mode: screenshot, newest dump and log, feedback program
// in mode "2". Returns the process exit code.
int crashHelperMain(int argc, char** argv);
