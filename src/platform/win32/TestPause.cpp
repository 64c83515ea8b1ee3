// The pause points are driven by the POSIX tests only; here they pass.
#include "platform/TestPause.h"

void TestPausePoint(std::string_view /*point*/) {}
