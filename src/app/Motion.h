#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillfen {

// The application's one animation: a damped spring with a response of 0.3 s and a damping fraction
// of 0.85, as an easing curve over 0.5 s (by then the spring has come to rest to within 0.02 %).
//
// x(t) = 1 − e^(−ζωt)·(cos ω_d·t + ζω/ω_d·sin ω_d·t), ω = 2π / response, ζ = damping fraction,
// ω_d = ω·√(1 − ζ²). Views animate with `easing: Motion.spring` and `duration: Motion.duration`, and not
// at all while Accessibility.reduceMotion is on.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QEasingCurve spring READ spring CONSTANT)
    // The plain fade that replaces movement while Reduce Motion is on.
    Q_PROPERTY(QEasingCurve fade READ fade CONSTANT)
    Q_PROPERTY(int duration READ duration CONSTANT)
    Q_PROPERTY(double response READ response CONSTANT)
    Q_PROPERTY(double dampingFraction READ dampingFraction CONSTANT)

public:
    static constexpr double springResponse = 0.3;
    static constexpr double springDampingFraction = 0.85;
    static constexpr int springDurationMs = 500;

    explicit Motion(QObject* parent = nullptr)
        : QObject(parent) {}

    // The spring's position after `seconds`, from 0 at rest to 1 at the target.
    static double springPosition(double seconds);
    // The easing curve made once and shared by every animation.
    static const QEasingCurve& springCurve();

    QEasingCurve spring() const { return springCurve(); }
    QEasingCurve fade() const { return QEasingCurve(QEasingCurve::InOutQuad); }
    int duration() const { return springDurationMs; }
    double response() const { return springResponse; }
    double dampingFraction() const { return springDampingFraction; }

    // The value the shared curve gives `seconds` into an animation; lets tests sample the very curve
    // the views use.
    Q_INVOKABLE double sample(double seconds) const;
};

} // namespace quillfen
