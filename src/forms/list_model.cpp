// The function-backed list model of the list boxes.
#include "forms/list_model.h"

#include <algorithm>

namespace keystrel::forms {

// Serves a list by calling a stored function for each row a view asks about, keeping no text
// itself. reset swaps function and count inside one model reset, while rowsChanged only tells
// views to ask again.
ListModel::ListModel(QObject *parent) : QAbstractListModel(parent) {}

void ListModel::reset(int rowCount, TextOfRow textOf)
{
    beginResetModel();
    m_textOf = std::move(textOf);
    // Without a function there are no rows, so data() never calls an empty m_textOf.
    m_count = m_textOf ? std::max(0, rowCount) : 0;
    endResetModel();
}

void ListModel::rowsChanged(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);
    if (first > last)
        return;
    emit dataChanged(index(first), index(last), {Qt::DisplayRole});
}

int ListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant ListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return rowText(m_textOf(index.row()));
}

} // namespace keystrel::forms
