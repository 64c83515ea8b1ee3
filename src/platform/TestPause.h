// Named pause points for the tests of races and signals: a run of the test
// build of the program can be held at a point of its work, so that a test
// acts exactly there (starts a second run, plants a link, sends a signal)
// instead of hoping for timing.
//
// Only the test build (compiled with ZOQ_TEST_HOOKS, the program
// zoq32_testhooks) has them; in the program and the library that ship,
// ZOQ_TEST_PAUSE is nothing at all. The hook itself is test code
// (tests/hooks/TestPausePoint.cpp).
#pragma once

#ifdef ZOQ_TEST_HOOKS
#include <string_view>

void TestPausePoint(std::string_view point);
#define ZOQ_TEST_PAUSE(point) TestPausePoint(point)
#else
#define ZOQ_TEST_PAUSE(point) static_cast<void>(0)
#endif
