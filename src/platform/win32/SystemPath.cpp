/*
 * Hands the path back as an owned string, its bytes unchanged.
 */
#include "platform/SystemPath.h"

std::string NameOfSystemPath(std::string_view path) { return std::string(path); }
