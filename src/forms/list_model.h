// A list whose rows are made by a function of the row number, for list
// boxes in model mode: nothing is built per row, and a row's text is made
// only while the row is on screen.
#pragma once

#include "forms/setting_text.h"

#include <QAbstractListModel>
#include <functional>

namespace keystrel::forms {

class ListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using TextOfRow = std::function<QString(int row)>;

    explicit ListModel(QObject *parent = nullptr);

    // Replaces the whole list; views drop their selection.
    void reset(int rowCount, TextOfRow textOf);
    // The text of rows first..last (inclusive) has changed.
    void rowsChanged(int first, int last);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Rows show at most this many characters, on one line (shownLine).
    static constexpr int kMaxRowChars = MaxLineChars;
    static QString rowText(QString text) { return shownLine(std::move(text)); }

private:
    int m_count = 0;
    TextOfRow m_textOf;
};

} // namespace keystrel::forms
