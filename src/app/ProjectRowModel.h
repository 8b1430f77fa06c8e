#pragma once

#include "AppState.h"

#include <QAbstractListModel>

namespace quillfen {

// The project rows as a list model: one role per ProjectRow field, plus `location`.
class ProjectRowModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        GroupPathRole,
        SourceFolderRole,
        SubfolderRole,
        CheckedRole,
        SummaryRole,
        WarningRole,
        LocationRole,
    };

    explicit ProjectRowModel(QObject* parent = nullptr);

    const QList<ProjectRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ProjectRow> m_rows;
};

} // namespace quillfen
