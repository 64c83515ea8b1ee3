// A test hook for races and signals: a run can be held at a named point of
// its work so that a test acts exactly there (starts a second run, plants a
// link, sends a signal) instead of hoping for timing.
//
// Only when the environment holds ZOQ32_TEST_PAUSE_AT=<point> and
// ZOQ32_TEST_PAUSE_DIR=<directory>: on reaching that point the run creates
// <directory>/<point>.reached and waits until <directory>/<point>.go exists
// (at most a minute), removes both, and goes on. Every other run passes the
// points without a system call beyond reading the environment once.
#pragma once

#include <string_view>

void TestPausePoint(std::string_view point);
