/*
 * Flattens the state's grouped projects into one QML list: a header entry per group when there are
 * at least two groups, then an entry per project row. When the state's groups or grouping change,
 * sync() diffs the keyed entries against a fresh build and emits precise insert, remove and change
 * signals instead of resetting. m_entryOfRow maps each project row to its entry, so per-row
 * dataChanged from the project model reaches the right list position. Until setState is given a
 * state, the list is empty.
 */
#include "ProjectListModel.h"

#include "AppState.h"
#include "ProjectRowModel.h"

#include <QSet>

namespace quillfen {

ProjectListModel::ProjectListModel(QObject* parent)
    : QAbstractListModel(parent) {}

void ProjectListModel::setState(AppState* state) {
    if (m_state == state)
        return;
    // Old connections go first, so a previous state's signals no longer call sync.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_state = state;
    if (m_state) {
        m_connections.append(connect(m_state, &AppState::groupsChanged, this, &ProjectListModel::sync));
        m_connections.append(connect(m_state, &AppState::groupedRowsChanged, this, &ProjectListModel::sync));
        m_connections.append(connect(m_state->projectModel(), &QAbstractItemModel::dataChanged, this,
                                     &ProjectListModel::rowsChanged));
    }
    // A different state shares nothing with the old entries, so the model resets fully here.
    beginResetModel();
    m_entries = build();
    reindexRows();
    endResetModel();
    emit countChanged();
    emit stateChanged();
}

QList<ProjectListModel::Entry> ProjectListModel::build() const {
    QList<Entry> entries;
    if (!m_state)
        return entries;
    const auto grouped = m_state->groupedRows();
    // A single group shows its rows without a header.
    const bool headers = grouped.size() >= 2;
    const QList<ProjectRow>& rows = m_state->projects();
    for (int g = 0; g < grouped.size(); ++g) {
        const auto& [group, positions] = grouped.at(g);
        if (headers)
            entries.append({QLatin1Char('h') + group.path, true, g, -1, int(positions.size())});
        for (int position : positions)
            entries.append({QLatin1Char('r') + rows.at(position).id, false, g, position, 0});
    }
    return entries;
}

void ProjectListModel::sync() {
    const QList<Entry> target = build();
    QSet<QString> targetKeys;
    for (const Entry& entry : target)
        targetKeys.insert(entry.key);
    QSet<QString> currentKeys;
    for (const Entry& entry : std::as_const(m_entries))
        currentKeys.insert(entry.key);

    const qsizetype before = m_entries.size();
    qsizetype p = 0;
    while (p < target.size()) {
        // The same key at the same place is kept, and a change is signalled only when the entry's
        // fields differ.
        if (p < m_entries.size() && m_entries.at(p).key == target.at(p).key) {
            if (!(m_entries.at(p) == target.at(p))) {
                m_entries[p] = target.at(p);
                emit dataChanged(index(int(p)), index(int(p)));
            }
            ++p;
            continue;
        }
        // A run of entries that are gone is removed in one step. p stays put because the next
        // entry has moved into position p.
        if (p < m_entries.size() && !targetKeys.contains(m_entries.at(p).key)) {
            // A run of entries that went away.
            qsizetype end = p;
            while (end < m_entries.size() && !targetKeys.contains(m_entries.at(end).key))
                ++end;
            beginRemoveRows({}, int(p), int(end - 1));
            m_entries.remove(p, end - p);
            endRemoveRows();
            continue;
        }
        // For example, with current [a, c] and target [a, b, c], b is missing at p = 1, so it is
        // inserted there, and c then matches at p = 2.
        if (!currentKeys.contains(target.at(p).key)) {
            // A run of entries that came.
            qsizetype end = p;
            while (end < target.size() && !currentKeys.contains(target.at(end).key))
                ++end;
            beginInsertRows({}, int(p), int(end - 1));
            for (qsizetype i = p; i < end; ++i)
                m_entries.insert(i, target.at(i));
            endInsertRows();
            p = end;
            continue;
        }
        // An entry moved: nothing the state does today, but start over rather than show it wrongly.
        beginResetModel();
        m_entries = target;
        endResetModel();
        p = target.size();
    }
    // Once every target entry is placed, whatever is left past the end is removed.
    if (m_entries.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_entries.size() - 1));
        m_entries.resize(target.size());
        endRemoveRows();
    }
    reindexRows();
    if (before != m_entries.size())
        emit countChanged();
}

void ProjectListModel::reindexRows() {
    // Rows without an entry keep -1, so rowsChanged skips them.
    m_entryOfRow.fill(-1, m_state ? m_state->projects().size() : 0);
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries.at(i);
        if (!entry.header && entry.row >= 0 && entry.row < m_entryOfRow.size())
            m_entryOfRow[entry.row] = i;
    }
}

// Ranges arrive in project rows and are mapped to entry positions one row at a time. The changed
// roles are ignored, so the whole entry is reported.
void ProjectListModel::rowsChanged(const QModelIndex& from, const QModelIndex& to, const QList<int>&) {
    for (int row = from.row(); row <= to.row(); ++row) {
        const int entry = row >= 0 && row < m_entryOfRow.size() ? m_entryOfRow.at(row) : -1;
        if (entry >= 0)
            emit dataChanged(index(entry), index(entry));
    }
}

int ProjectListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const {
    // The entry holds only indices; group and row are read from the state at call time, and
    // out-of-range indices give empty values.
    if (!m_state || !index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& entry = m_entries.at(index.row());
    const QList<SourceGroup>& groups = m_state->groups();
    const SourceGroup* group =
        entry.group >= 0 && entry.group < groups.size() ? &groups.at(entry.group) : nullptr;
    const QList<ProjectRow>& rows = m_state->projects();
    const ProjectRow* row =
        !entry.header && entry.row >= 0 && entry.row < rows.size() ? &rows.at(entry.row) : nullptr;
    switch (role) {
    case KindRole:
        return entry.header ? QStringLiteral("header") : QStringLiteral("row");
    case GroupPathRole:
        return group ? group->path : QString();
    case GroupNameRole:
        return group ? group->name() : QString();
    case IsLooseRole:
        return group && group->looseProjects.has_value();
    case GroupCountRole:
        return entry.groupCount;
    case RowIndexRole:
        return entry.row;
    case IdRole:
        return row ? row->id : QString();
    case NameRole:
        return row ? row->name : QString();
    case LocationRole:
        return row ? row->location() : QString();
    case CheckedRole:
        return row && row->checked;
    case SummaryRole:
        // A missing summary or warning becomes a null QVariant rather than an empty string.
        return row && row->summary ? QVariant(*row->summary) : QVariant();
    case WarningRole:
        return row && row->warning ? QVariant(*row->warning) : QVariant();
    }
    return {};
}

QHash<int, QByteArray> ProjectListModel::roleNames() const {
    return {
        {KindRole, "kind"},
        {GroupPathRole, "groupPath"},
        {GroupNameRole, "groupName"},
        {IsLooseRole, "isLoose"},
        {GroupCountRole, "groupCount"},
        {RowIndexRole, "rowIndex"},
        {IdRole, "rowId"},
        {NameRole, "name"},
        {LocationRole, "location"},
        {CheckedRole, "checked"},
        {SummaryRole, "summary"},
        {WarningRole, "warning"},
    };
}

// Uses the role names as keys, so QML reads the same fields a delegate sees. An out-of-range
// position gives an empty map.
QVariantMap ProjectListModel::get(int position) const {
    QVariantMap map;
    if (position < 0 || position >= m_entries.size())
        return map;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(position), it.key()));
    return map;
}

} // namespace quillfen
