/*
 * Describes curve data to the reader and evaluates a curve at an input. The check run when a curve
 * is read makes key times strictly rising, which the span search in evaluate counts on to find the
 * right pair of keys.
 */
#include "platform/core/curve.h"

#include "platform/core/reflection.h"

#include <cmath>

namespace cb {

void CurveKey::describe(Describer<CurveKey>& d) {
    d.called("a curve key")
        .required("time", &CurveKey::time, "the input at this key")
        .required("value", &CurveKey::value, "the curve's value at this key")
        .field("inTangent", &CurveKey::inTangent, "slope arriving at the key")
        .field("outTangent", &CurveKey::outTangent, "slope leaving the key");
}

void ResponseCurve::describe(Describer<ResponseCurve>& d) {
    d.called("a curve")
        .field("keys", &ResponseCurve::keys, "the keys, in rising order of time")
        .check([](const ResponseCurve& c, const RecordCheck& check) {
            // Negating the comparison also faults equal times and NaN, not just falling ones; the
            // first bad key ends the check.
            for (size_t i = 1; i < c.keys.size(); ++i)
                if (!(c.keys[i].time > c.keys[i - 1].time)) {
                    check.faultAt(jsonPointer(jsonPointer(jsonPointer(check.path(), "keys"), i), "time"),
                                  "keys must be in rising order of time: " + std::to_string(c.keys[i].time) + " does not come after " +
                                      std::to_string(c.keys[i - 1].time));
                    return;
                }
        });
}

float ResponseCurve::evaluate(float t) const {
    if (keys.empty()) return 0;
    // NaN fails every comparison, so without this test it would pass both range checks and reach
    // keys[1] even on a one-key curve.
    if (std::isnan(t) || t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // Keys are few (a handful per curve): a walk finds the span.
    size_t i = 1;
    while (keys[i].time < t) ++i;
    const CurveKey& a = keys[i - 1];
    const CurveKey& b = keys[i];
    // Here a.time < t <= b.time, so the span is above 0 and the division is sound.
    const float span = b.time - a.time;
    const float s = (t - a.time) / span;
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h10 = s3 - 2 * s2 + s;
    const float h01 = -2 * s3 + 3 * s2;
    const float h11 = s3 - s2;
    // Tangents are slopes per unit of time while s runs from 0 to 1, hence the factor span. For
    // identity() at 0.25: 0.140625 + 0.15625 - 0.046875 = 0.25.
    return h00 * a.value + h10 * span * a.outTangent + h01 * b.value + h11 * span * b.inTangent;
}

ResponseCurve ResponseCurve::identity() {
    ResponseCurve c;
    c.keys = {{0, 0, 1, 1}, {1, 1, 1, 1}};
    return c;
}

} // namespace cb
