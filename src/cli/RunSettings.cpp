/*
 * Defines the global object that holds the settings of the run.
 */
#include "cli/RunSettings.h"

RunSettings gRunSettings;
