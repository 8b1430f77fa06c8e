/*
 * Keeps the project rows in a list beside a hash from row id to position, and reports each change
 * to views through the list-model signals. Insertions and removals go through begin/end pairs, and
 * value changes through dataChanged with the roles that were touched. Every change then passes
 * through changed(), which raises the revision and also emits countChanged when the number of rows
 * moved. The id hash must match the list after every step.
 */
#include "ProjectRowModel.h"

namespace quillfen {

ProjectRowModel::ProjectRowModel(QObject* parent)
    : QAbstractListModel(parent) {}

int ProjectRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so any valid parent gets zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProjectRowModel::data(const QModelIndex& index, int role) const {
    // checkIndex rejects invalid indexes, indexes of another model and positions outside the list,
    // so the at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProjectRow& row = m_rows.at(index.row());
    switch (role) {
    // The display role and the name role give the same value, so a plain item view shows the
    // project name.
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IdRole:
        return row.id;
    case GroupPathRole:
        return row.groupPath;
    case SourceFolderRole:
        return row.sourceFolder;
    case SubfolderRole:
        return row.subfolder;
    case Qt::CheckStateRole:
        // Two faces of one flag: the check-state enum here, a plain bool under CheckedRole.
        return row.checked ? Qt::Checked : Qt::Unchecked;
    case CheckedRole:
        return row.checked;
    case SummaryRole:
        // An absent summary or warning gives an empty QVariant rather than an empty string.
        return row.summary ? QVariant(*row.summary) : QVariant();
    case WarningRole:
        return row.warning ? QVariant(*row.warning) : QVariant();
    case LocationRole:
        return row.location();
    default:
        return {};
    }
}

bool ProjectRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    if (role == CheckedRole)
        return setChecked(index.row(), value.toBool());
    // Only Qt::Checked ticks the row, so a partially checked state counts as unticked; roles other
    // than the two check roles are read-only and report false.
    if (role == Qt::CheckStateRole)
        return setChecked(index.row(), value.toInt() == Qt::Checked);
    return false;
}

Qt::ItemFlags ProjectRowModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsUserCheckable lets views toggle the check state; ItemNeverHasChildren tells them no
    // row can expand.
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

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

int ProjectRowModel::indexOf(const QString& id) const {
    return m_index.value(id, -1);
}

QSet<QString> ProjectRowModel::ids() const {
    QSet<QString> result;
    result.reserve(m_rows.size());
    for (const ProjectRow& row : m_rows)
        result.insert(row.id);
    return result;
}

// The keys come from roleNames(), so the display and check-state roles, which have no name, are
// left out.
QVariantMap ProjectRowModel::get(int row) const {
    if (row < 0 || row >= m_rows.size())
        return {};
    QVariantMap map;
    const QModelIndex at = index(row);
    const auto names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(at, it.key()));
    return map;
}

bool ProjectRowModel::setChecked(int row, bool checked) {
    if (row < 0 || row >= m_rows.size())
        return false;
    // Writing the value the row already has emits nothing and leaves the revision alone, yet still
    // returns true because the row exists.
    if (m_rows[row].checked != checked) {
        m_rows[row].checked = checked;
        const QModelIndex at = index(row);
        emit dataChanged(at, at, {CheckedRole, Qt::CheckStateRole});
        changed(false);
    }
    return true;
}

void ProjectRowModel::append(const QList<ProjectRow>& rows) {
    if (rows.isEmpty())
        return;
    const int first = int(m_rows.size());
    // The new rows take positions first to first + n - 1: with 2 rows listed and 3 appended, views
    // hear of rows 2 to 4.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (const ProjectRow& row : rows) {
        // The hash entry takes the row's future position before the row is appended; a repeated id
        // ends up pointing at its last copy.
        m_index.insert(row.id, int(m_rows.size()));
        m_rows.append(row);
    }
    endInsertRows();
    changed(true);
}

bool ProjectRowModel::setSummary(const QString& id, const std::optional<QString>& summary,
                                 const std::optional<QString>& warning) {
    const int row = indexOf(id);
    if (row < 0)
        return false;
    // Both values are replaced together, so passing no warning clears an earlier one; dataChanged
    // is emitted even when nothing differs.
    m_rows[row].summary = summary;
    m_rows[row].warning = warning;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {SummaryRole, WarningRole});
    changed(false);
    return true;
}

void ProjectRowModel::setAllChecked(bool checked) {
    if (m_rows.isEmpty())
        return;
    for (ProjectRow& row : m_rows)
        row.checked = checked;
    // One dataChanged spans every row, and it is sent even when all rows already had this value.
    emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CheckedRole, Qt::CheckStateRole});
    changed(false);
}

void ProjectRowModel::removeGroup(const QString& groupPath) {
    bool removed = false;
    // From the end, one run of neighbouring rows at a time, so the views see exact removals.
    int end = int(m_rows.size());
    // Each pass searches backwards from end for the group's last row, widens to the first row of
    // that run, removes it and goes on below it. With groups A A B A, the first pass removes row 3
    // and the second rows 0 to 1, leaving B.
    while (end > 0) {
        int last = end - 1;
        while (last >= 0 && m_rows.at(last).groupPath != groupPath)
            --last;
        if (last < 0)
            break;
        int first = last;
        while (first > 0 && m_rows.at(first - 1).groupPath == groupPath)
            --first;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        // Rows after the removed run have moved down, so positions are rebuilt before the views
        // hear of the removal.
        reindex();
        endRemoveRows();
        removed = true;
        end = first;
    }
    if (removed)
        changed(true);
}

void ProjectRowModel::clear() {
    if (m_rows.isEmpty())
        return;
    beginRemoveRows({}, 0, int(m_rows.size()) - 1);
    m_rows.clear();
    // With the hash emptied as well, indexOf gives -1 for every id afterwards.
    m_index.clear();
    endRemoveRows();
    changed(true);
}

void ProjectRowModel::changed(bool sizeChanged) {
    ++m_revision;
    emit revisionChanged();
    if (sizeChanged)
        emit countChanged();
}

// Rebuilds positions in list order, so with repeated ids the later row wins, as in append.
void ProjectRowModel::reindex() {
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows.at(i).id, i);
}

} // namespace quillfen
