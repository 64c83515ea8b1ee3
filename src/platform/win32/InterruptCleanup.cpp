// Ctrl+C, Ctrl+Break and closing the console reach the process as control
// events, handled on a thread of their own. The handler deletes the
// registered file (its creator opened it sharing deletion, so the delete
// takes effect as soon as the process's handles are closed) and then lets the
// default handler end the process with its usual status. The directory
// argument has no meaning here: names are relative to the working directory
// or absolute.
#include "platform/InterruptCleanup.h"

#include <cstring>

#include "platform/win32/WindowsApi.h"

namespace {

char gCleanupName[MAX_PATH];
bool gCleanupSet = false;
// The handler runs on another thread: the name changes only under the lock.
CRITICAL_SECTION gCleanupLock;
bool gLockReady = false;

BOOL WINAPI OnControlEvent(DWORD /*event*/) {
  EnterCriticalSection(&gCleanupLock);
  if (gCleanupSet) {
    gCleanupSet = false;
    SetFileAttributesA(gCleanupName, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(gCleanupName);
  }
  LeaveCriticalSection(&gCleanupLock);
  return FALSE;  // the default handler ends the process
}

}  // namespace

void SetInterruptCleanup(int /*directoryFd*/, std::string_view name) {
  if (!gLockReady) return;
  EnterCriticalSection(&gCleanupLock);
  gCleanupSet = false;
  if (!name.empty() && name.size() < sizeof gCleanupName && name.find('\0') == std::string_view::npos) {
    std::memcpy(gCleanupName, name.data(), name.size());
    gCleanupName[name.size()] = '\0';
    gCleanupSet = true;
  }
  LeaveCriticalSection(&gCleanupLock);
}

void ClearInterruptCleanup() {
  if (!gLockReady) return;
  EnterCriticalSection(&gCleanupLock);
  gCleanupSet = false;
  LeaveCriticalSection(&gCleanupLock);
}

void InstallInterruptHandlers() {
  if (gLockReady) return;
  InitializeCriticalSection(&gCleanupLock);
  gLockReady = true;
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}
