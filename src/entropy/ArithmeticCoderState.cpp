/*
 * Defines the one coder state shared by all including code.
 */
#include "entropy/ArithmeticCoderState.h"

ArithmeticCoderState gArithmeticCoder;
