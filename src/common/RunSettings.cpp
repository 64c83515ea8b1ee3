#include "common/RunSettings.h"

RunSettings gRunSettings;
