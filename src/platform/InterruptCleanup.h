// The one file a run must not leave behind when it is interrupted: the
// temporary archive while it is written, or a file while it is extracted.
// The handler lives in the platform layer because it may only make
// async-signal-safe calls; the name is held in a fixed buffer of its own (the
// one piece of process-wide state a signal handler needs).
#pragma once

#include <string_view>

// Registers the one file to remove if SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE arrives; the handler unlinks it
// (unlinkat(directoryFd, name, 0)) and then ends the process with the signal's usual status.
//
// Both do nothing, at once, unless InstallInterruptHandlers ran: a process that
// only uses the library (and installs no handlers) may call them from several
// threads. The program installs the handlers and runs one command at a time.
void SetInterruptCleanup(int directoryFd, std::string_view name);  // directoryFd may be AT_FDCWD (-100)
void ClearInterruptCleanup();
void InstallInterruptHandlers();  // once, from the driver
