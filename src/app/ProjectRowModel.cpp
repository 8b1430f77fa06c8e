#include "ProjectRowModel.h"

namespace quillfen {

ProjectRowModel::ProjectRowModel(QObject* parent) : QAbstractListModel(parent) {}

int ProjectRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectRowModel::data(const QModelIndex&, int) const { return {}; }

QHash<int, QByteArray> ProjectRowModel::roleNames() const {
    return {{IdRole, "id"},
            {NameRole, "name"},
            {GroupPathRole, "groupPath"},
            {SourceFolderRole, "sourceFolder"},
            {SubfolderRole, "subfolder"},
            {CheckedRole, "checked"},
            {SummaryRole, "summary"},
            {WarningRole, "warning"},
            {LocationRole, "location"}};
}

} // namespace quillfen
