#pragma once
// Response curves: a value over a range of inputs, given by keys (input, value and the slopes on
// either side of the key) and evaluated between two keys as a cubic Hermite spline, so a few keys
// make a smooth shape. Before the first key the curve holds the first value, after the last the
// last value. A curve without keys is 0 everywhere.
//
// In data a curve is {"keys": [{"time": T, "value": V, "inTangent": S, "outTangent": S}, ...]},
// keys in rising order of time; a tangent left out is 0 (flat). The straight line through (0, 0)
// and (1, 1):
//
//     {"keys": [{"time": 0, "value": 0, "inTangent": 1, "outTangent": 1},
//               {"time": 1, "value": 1, "inTangent": 1, "outTangent": 1}]}

#include "platform/core/describer.h"

#include <vector>

namespace cb {

struct CurveKey {
    static void describe(Describer<CurveKey>& d);
    float time = 0;
    float value = 0;
    float inTangent = 0;   // slope arriving at the key (value per unit of time)
    float outTangent = 0;  // slope leaving the key
};

struct ResponseCurve {
    static void describe(Describer<ResponseCurve>& d);
    std::vector<CurveKey> keys;

    float evaluate(float time) const;

    // The straight line through (0, 0) and (1, 1): no reshaping.
    static ResponseCurve identity();
};

} // namespace cb
