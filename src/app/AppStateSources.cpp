// Sources, scanning and project rows.
#include "AppState.h"
#include "ProjectRowModel.h"

namespace quillfen {

QString ProjectRow::location() const { return sourceFolder; }

void AppState::chooseFolderPanel() {}
void AppState::handleDrop(const QList<QUrl>&) {}
void AppState::addSources(const QList<QUrl>&) {}
void AppState::scan(const QList<SourceGroup>&) {}
void AppState::rescanAll() {}
void AppState::removeGroup(const QString&) {}
void AppState::clearAll() {}
void AppState::setAll(bool) {}
void AppState::setChecked(const QString&, bool) {}
QList<ProjectRow> AppState::selected() const { return {}; }
int AppState::selectedCount() const { return 0; }
std::optional<QUrl> AppState::folder() const { return std::nullopt; }
QList<std::pair<SourceGroup, QList<int>>> AppState::groupedRows() const { return {}; }

} // namespace quillfen
