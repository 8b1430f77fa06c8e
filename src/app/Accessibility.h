#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace quillfen {

// The desktop's Reduce Motion and Reduce Transparency settings, read in this one place.
//
// Reduce Motion is on when the desktop switches animations off: GNOME's
// org.gnome.desktop.interface enable-animations false, or KDE's AnimationDurationFactor 0 (through the
// settings portal, else KDE's kdeglobals file). Reduce Transparency follows the desktop's high-contrast
// setting (org.gnome.desktop.a11y.interface high-contrast), the nearest thing Linux desktops have to a
// "no translucency" switch. Where nothing answers, both are off. QUILLFEN_REDUCE_MOTION and
// QUILLFEN_REDUCE_TRANSPARENCY ("1" or "0") override what the desktop says, and tests set the
// properties directly.
class AccessibilitySettings : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Accessibility)
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY
                   reduceTransparencyChanged)

public:
    // What one source says; a missing value means that source has no opinion.
    struct Reading {
        std::optional<bool> reduceMotion;
        std::optional<bool> reduceTransparency;
    };

    // No default constructor: QML would make an instance of its own with it, and not ask create() for
    // the shared one. `readDesktop` reads the desktop's settings at once.
    explicit AccessibilitySettings(bool readDesktop, QObject* parent = nullptr);

    // The one instance every view reads, made (and the desktop read) on first use.
    static AccessibilitySettings* shared();
    static AccessibilitySettings* create(QQmlEngine*, QJSEngine*);

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value);
    bool reduceTransparency() const { return m_reduceTransparency; }
    void setReduceTransparency(bool value);

    // Reads the desktop again (environment, settings portal, kdeglobals) and applies what it says.
    Q_INVOKABLE void reload();

    // The sources, each usable on its own so tests can feed them.
    static Reading readEnvironment();
    static Reading readKdeGlobals(const QString& path);
    static Reading readPortal();
    // The first opinion wins for each setting; none at all means off.
    static Reading merge(const QList<Reading>& readings);

signals:
    void reduceMotionChanged();
    void reduceTransparencyChanged();

private slots:
    void portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    bool m_reduceMotion = false;
    bool m_reduceTransparency = false;
    bool m_listening = false;
};

} // namespace quillfen
