#pragma once

#include <QString>

namespace quillfen {

// Opening Quillfen at login, the freedesktop way: an autostart entry "quillfen.desktop" in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart). The session starts every entry
// there that is not marked Hidden=true, so that is exactly what "enabled" means. An autostart entry needs
// no approval: there is no state between enabled and disabled.
namespace LoginItem {

inline const QString entryName = QStringLiteral("quillfen.desktop");
// The installed icon's name (share/icons/hicolor/scalable/apps/<name>.svg), as the launcher entry names it.
inline const QString iconName = QStringLiteral("org.quillfen.Quillfen");

// Where the entry lives for this user, read from the environment at each call.
QString entryPath();

// Present and not hidden.
bool isEnabled();

// Writes the entry (replacing a hidden one) or removes it. Throws FileError when the autostart folder
// or the entry cannot be written or removed; nothing changes then.
void setEnabled(bool enabled, const QString& executable);

// The entry's text for an executable at this path.
QString entryText(const QString& executable);

} // namespace LoginItem

} // namespace quillfen
