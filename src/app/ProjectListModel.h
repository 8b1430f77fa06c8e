#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillfen {

class AppState;

// The project list as the view scrolls it: for each source group, in the state's order, a header entry
// (only while two or more groups are listed) and then one entry per project row of the group.
//
// It follows the state by inserting and removing just the entries that came or went, and by passing on
// changes of single rows, so a long list keeps its scroll position and only the delegates of changed rows
// are touched while summaries arrive.
class ProjectListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillfen::AppState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "header" or "row"
        GroupPathRole,
        GroupNameRole,
        IsLooseRole,
        GroupCountRole, // headers: the number of the group's rows
        RowIndexRole,   // rows: the position in AppState.projects
        IdRole,
        NameRole,
        LocationRole,
        CheckedRole,
        SummaryRole, // null until the project has been read
        WarningRole, // null without a warning
    };
    Q_ENUM(Role)

    explicit ProjectListModel(QObject* parent = nullptr);

    AppState* state() const { return m_state; }
    void setState(AppState* state);
    int count() const { return int(m_entries.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The entry at a position as a map of its roles, for tests.
    Q_INVOKABLE QVariantMap get(int position) const;

signals:
    void stateChanged();
    void countChanged();

private:
    struct Entry {
        QString key; // "h" + group path, or "r" + row id
        bool header = false;
        int group = -1; // position in AppState.groups
        int row = -1;   // position in AppState.projects
        int groupCount = 0;
        bool operator==(const Entry&) const = default;
    };

    QList<Entry> build() const;
    void sync();
    void rowsChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>& roles);
    void reindexRows();

    QPointer<AppState> m_state;
    QList<Entry> m_entries;
    // Entry position of each project row position.
    QList<int> m_entryOfRow;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace quillfen
