#include "Keychain.h"

namespace quillfen::Keychain {

std::optional<QString> get(const QString&) { return std::nullopt; }
void set(const QString&, const QString&) {}

} // namespace quillfen::Keychain
