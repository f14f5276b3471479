#ifndef WINDQ7_FIXMATH_HPP
#define WINDQ7_FIXMATH_HPP
#include "windq7/fixmath.h"
#endif
