/*
 * Reads the desktop's reduce-motion and reduce-transparency settings from three sources:
 * environment variables, the freedesktop settings portal on the D-Bus session bus, and KDE's
 * kdeglobals file. It merges them so the earliest source with an answer wins, and publishes the
 * result as notifying properties on one shared instance that QML reaches through create().
 * reload() reads every source, applies the merged values, then subscribes once to the portal's
 * SettingChanged signal unless the environment pinned either value. portalSettingChanged then
 * updates the properties live, and the setters emit only on a real change.
 */
#include "Accessibility.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QJSEngine>
#include <QSettings>
#include <QStandardPaths>

namespace quillfen {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeA11y = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString kdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");

// Only these exact four texts count; any other text, such as "yes" or " 1" with a space, gives no
// opinion.
std::optional<bool> flag(const QByteArray& text) {
    if (text == "1" || text == "true")
        return true;
    if (text == "0" || text == "false")
        return false;
    return std::nullopt;
}

// The portal's Read wraps its answer in one variant too many on most versions; unwrap every layer.
QVariant unwrap(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Gives no value on an error reply, a timeout or a reply without arguments; otherwise it gives the
// first argument with its variant layers removed.
std::optional<QVariant> portalRead(const QString& nameSpace, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    // A portal that hangs must not hold up the first window.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

// KDE turns animations off with a duration factor of 0.
std::optional<bool> kdeFactorMeansReduce(const QVariant& factor) {
    bool ok = false;
    // Going through toString lets both a numeric D-Bus value and the text read from the ini file
    // parse, so "0", "0.0" and 0.0 all mean reduce, while 0.5 means keep.
    const double value = factor.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value == 0.0;
}

} // namespace

AccessibilitySettings::AccessibilitySettings(bool readDesktop, QObject* parent)
    : QObject(parent) {
    if (readDesktop)
        reload();
}

AccessibilitySettings* AccessibilitySettings::shared() {
    // A function-local static, made on the first call and never deleted; it has no parent.
    static AccessibilitySettings* instance = new AccessibilitySettings(true);
    return instance;
}

AccessibilitySettings* AccessibilitySettings::create(QQmlEngine*, QJSEngine*) {
    AccessibilitySettings* settings = shared();
    // Without C++ ownership the QML engine's garbage collector could delete the shared instance
    // that other views still use.
    QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
    return settings;
}

void AccessibilitySettings::setReduceMotion(bool value) {
    // Returning early keeps a reload with unchanged values from firing bindings.
    if (m_reduceMotion == value)
        return;
    m_reduceMotion = value;
    emit reduceMotionChanged();
}

void AccessibilitySettings::setReduceTransparency(bool value) {
    if (m_reduceTransparency == value)
        return;
    m_reduceTransparency = value;
    emit reduceTransparencyChanged();
}

AccessibilitySettings::Reading AccessibilitySettings::readEnvironment() {
    return {flag(qgetenv("QUILLFEN_REDUCE_MOTION")), flag(qgetenv("QUILLFEN_REDUCE_TRANSPARENCY"))};
}

AccessibilitySettings::Reading AccessibilitySettings::readKdeGlobals(const QString& path) {
    QSettings globals(path, QSettings::IniFormat);
    const QVariant factor = globals.value(QStringLiteral("KDE/AnimationDurationFactor"));
    // A missing key means no opinion on either setting; kdeglobals never speaks to transparency.
    if (!factor.isValid())
        return {};
    return {kdeFactorMeansReduce(factor), std::nullopt};
}

AccessibilitySettings::Reading AccessibilitySettings::readPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nothing to ask, so both settings stay without an opinion.
    if (!bus.isConnected() || !bus.interface())
        return {};
    const QDBusReply<bool> present = bus.interface()->isServiceRegistered(portalService);
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    // The portal is called only if it is already registered or can be started on demand, so that
    // no Read goes to a service that cannot answer.
    if (!(present.isValid() && present.value()) &&
        !(activatable.isValid() && activatable.value().contains(portalService)))
        return {};

    Reading reading;
    // The GNOME key is asked first, and the KDE factor only when that gets no reply; disabled
    // animations mean reduce motion is on.
    if (const auto animations = portalRead(gnomeInterface, QStringLiteral("enable-animations")))
        reading.reduceMotion = !animations->toBool();
    else if (const auto factor = portalRead(kdeGroup, QStringLiteral("AnimationDurationFactor")))
        reading.reduceMotion = kdeFactorMeansReduce(*factor);
    if (const auto contrast = portalRead(gnomeA11y, QStringLiteral("high-contrast")))
        reading.reduceTransparency = contrast->toBool();
    return reading;
}

AccessibilitySettings::Reading AccessibilitySettings::merge(const QList<Reading>& readings) {
    Reading merged;
    for (const Reading& reading : readings) {
        // A later reading only fills a gap. For example, environment {none, false} followed by
        // portal {true, true} merges to {true, false}.
        if (!merged.reduceMotion)
            merged.reduceMotion = reading.reduceMotion;
        if (!merged.reduceTransparency)
            merged.reduceTransparency = reading.reduceTransparency;
    }
    return merged;
}

void AccessibilitySettings::reload() {
    const QString kdeglobals =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    // The order of this list sets the precedence: environment, then portal, then kdeglobals; a
    // missing kdeglobals file counts as no opinion.
    const Reading reading = merge(
        {readEnvironment(), readPortal(), kdeglobals.isEmpty() ? Reading{} : readKdeGlobals(kdeglobals)});
    setReduceMotion(reading.reduceMotion.value_or(false));
    setReduceTransparency(reading.reduceTransparency.value_or(false));

    // Follow the desktop while the application runs, unless the environment pinned the values.
    if (!m_listening && !readEnvironment().reduceMotion && !readEnvironment().reduceTransparency) {
        m_listening = QDBusConnection::sessionBus().connect(
            portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
            SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
}

void AccessibilitySettings::portalSettingChanged(const QString& nameSpace, const QString& key,
                                                 const QDBusVariant& value) {
    // Signal values can be nested in several variant layers, just like Read replies.
    const QVariant plain = unwrap(value.variant());
    if (nameSpace == gnomeInterface && key == QLatin1String("enable-animations"))
        setReduceMotion(!plain.toBool());
    else if (nameSpace == kdeGroup && key == QLatin1String("AnimationDurationFactor"))
        setReduceMotion(kdeFactorMeansReduce(plain).value_or(false));
    else if (nameSpace == gnomeA11y && key == QLatin1String("high-contrast"))
        setReduceTransparency(plain.toBool());
}

} // namespace quillfen
