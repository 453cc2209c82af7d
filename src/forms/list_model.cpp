// The function-backed list model of the list boxes.
#include "forms/list_model.h"

#include <algorithm>

namespace keystrel::forms {

ListModel::ListModel(QObject *parent) : QAbstractListModel(parent) {}

void ListModel::reset(int rowCount, TextOfRow textOf)
{
    beginResetModel();
    m_textOf = std::move(textOf);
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

QString ListModel::rowText(QString text)
{
    // A row is one line of reasonable length, whatever the server sent: a
    // line break would make it taller than its neighbours, and a name of a
    // megabyte would set the width of every row of the list.
    if (text.size() > kMaxRowChars) {
        text.truncate(kMaxRowChars);
        text += QChar(0x2026);
    }
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return text;
}

} // namespace keystrel::forms
