/*
 * Computes the spring's closed-form position and wraps it in a custom QEasingCurve that is built
 * once and shared. sample() turns seconds into progress over the 500 ms duration and reads that
 * shared curve, so tests see the same values the views animate with.
 */
#include "Motion.h"

#include <cmath>
#include <numbers>

namespace quillfen {

namespace {

qreal springEasing(qreal progress) {
    // The last frame lands exactly on the target; the spring is within 0.02 % of it by then.
    if (progress >= 1.0)
        return 1.0;
    if (progress <= 0.0)
        return 0.0;
    // Progress runs over the whole duration, so progress 0.5 becomes 0.25 s of spring time.
    return Motion::springPosition(progress * Motion::springDurationMs / 1000.0);
}

} // namespace

double Motion::springPosition(double seconds) {
    // With a response of 0.3 and damping of 0.85, omega is about 20.94 rad/s and omegaD about
    // 20.94 × 0.527 ≈ 11.03 rad/s.
    const double omega = 2.0 * std::numbers::pi / springResponse;
    const double zeta = springDampingFraction;
    const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * omega * seconds) *
                     (std::cos(omegaD * seconds) + zeta * omega / omegaD * std::sin(omegaD * seconds));
}

const QEasingCurve& Motion::springCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c;
        c.setCustomType(springEasing);
        return c;
    }();
    return curve;
}

double Motion::sample(double seconds) const {
    return springCurve().valueForProgress(seconds * 1000.0 / springDurationMs);
}

} // namespace quillfen
