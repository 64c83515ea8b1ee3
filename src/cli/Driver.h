// The driver: turns the command line into the run settings, opens the archive
// and runs one command. Every failure leaves it as a TTMyException.
#pragma once

#include <span>
#include <string_view>

// `arguments` are the process arguments without the program name.
void RunDriver(std::span<const std::string_view> arguments);
