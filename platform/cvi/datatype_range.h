#pragma once
// The range of values each numeric data type holds. The model clamps values into it and the
// panel-file parser rejects values and ranges outside it; one table keeps the two in step.
// Threads: pure functions.

#include "cvi/userint.h"

#include <cfloat>

namespace cvi::detail {

constexpr double typeMin(int dataType) {
    switch (dataType) {
    case VAL_INTEGER:
        return -2147483648.0;
    case VAL_UNSIGNED_INTEGER:
    case VAL_UNSIGNED_SHORT_INTEGER:
        return 0;
    case VAL_FLOAT:
        return -FLT_MAX;
    default:
        return -DBL_MAX;
    }
}

constexpr double typeMax(int dataType) {
    switch (dataType) {
    case VAL_INTEGER:
        return 2147483647.0;
    case VAL_UNSIGNED_INTEGER:
        return 4294967295.0;
    case VAL_UNSIGNED_SHORT_INTEGER:
        return 65535.0;
    case VAL_FLOAT:
        return FLT_MAX;
    default:
        return DBL_MAX;
    }
}

// The whole-number types: a value of theirs has no fraction.
constexpr bool isWholeType(int dataType) {
    return dataType == VAL_INTEGER || dataType == VAL_UNSIGNED_INTEGER ||
           dataType == VAL_UNSIGNED_SHORT_INTEGER;
}

} // namespace cvi::detail
