#pragma once

namespace quillfen {

// Chooses the application's control style; call before any window that uses controls is loaded.
void useStyle();

} // namespace quillfen
