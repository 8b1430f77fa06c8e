#pragma once

#include <QString>

#include <optional>

namespace quillfen {

// Small secrets of the application in the user's keyring (Secret Service), under the service
// "Quillfen". Both calls are silent: an unavailable or locked keyring reads as nothing stored.
namespace Keychain {

inline const QString service = QStringLiteral("Quillfen");

std::optional<QString> get(const QString& account);
// Replaces the value stored under `account`; an empty value removes it.
void set(const QString& value, const QString& account);

} // namespace Keychain

} // namespace quillfen
