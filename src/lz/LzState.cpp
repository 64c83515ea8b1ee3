/*
 * Defines a global LzState that starts with Reps 3, 2, 1, 0.
 */
#include "lz/LzState.h"

LzState gLzState;
