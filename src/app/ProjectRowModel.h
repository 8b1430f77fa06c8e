#pragma once

#include "AppState.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

namespace quillfen {

// The project rows as a list model: one role per ProjectRow field, plus `location`. The state changes
// the rows through the members below; a view may also tick a row by writing the `checked` role.
class ProjectRowModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Goes up on every change, so a binding that reads a row through get() can depend on it.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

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
    int count() const { return int(m_rows.size()); }
    int revision() const { return m_revision; }
    // The position of the row with this id, or -1.
    Q_INVOKABLE int indexOf(const QString& id) const;
    bool contains(const QString& id) const { return m_index.contains(id); }
    QSet<QString> ids() const;
    // The row at a position as a map of its roles (empty outside the list).
    Q_INVOKABLE QVariantMap get(int row) const;
    // Ticks or unticks one row; false when the position is outside the list.
    Q_INVOKABLE bool setChecked(int row, bool checked);

    void append(const QList<ProjectRow>& rows);
    // Sets the summary and warning of the row with this id; false when no such row is listed.
    bool setSummary(const QString& id, const std::optional<QString>& summary,
                    const std::optional<QString>& warning);
    void setAllChecked(bool checked);
    // Removes every row of the group with exactly this path.
    void removeGroup(const QString& groupPath);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void revisionChanged();

private:
    void changed(bool sizeChanged);
    void reindex();

    QList<ProjectRow> m_rows;
    QHash<QString, int> m_index;
    int m_revision = 0;
};

} // namespace quillfen
