// An on-screen keyboard for a panel without one: touching a text box anywhere
// in the program opens it; it types into that box, never covers it, and
// closes on Enter or its close key. It never takes the focus from the box.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;

namespace keystrel::keyboard {

class OnScreenKeyboard : public QWidget
{
    Q_OBJECT
public:
    // Keys at the design scale; `factor` gives the views' current scale, so
    // the keys grow with the panel like everything else on it.
    explicit OnScreenKeyboard(std::function<double()> factor = {});
    ~OnScreenKeyboard() override;

    // Opens the keyboard for a box: placed below it when there is room on
    // the box's screen, above it otherwise. A box whose typing changes
    // another widget (a list it narrows) names that widget in its property
    // kKeepsVisible (a QObject *); the keyboard then goes below both when
    // there is room, so what the typing does stays in sight.
    void openFor(QWidget *box);
    static constexpr const char *kKeepsVisible = "keyboardKeepsVisible";
    QWidget *target() const { return m_target; }

    // The key with this caption ("a", "Shift", "Enter", "Back", "Close", "Space").
    QAbstractButton *key(const QString &caption) const;

    // Design size of the whole keyboard.
    static QSize designSize();

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Key
    {
        QAbstractButton *button;
        QString caption;
        int row, column, span;
    };

    void build();
    void layoutKeys(double factor);
    void pressed(const Key &key);
    void sendKey(int code, const QString &text);
    void setShift(bool on);
    void finish();

    std::function<double()> m_factor;
    double m_appliedFactor = 0;
    std::vector<Key> m_keys;
    QPointer<QWidget> m_target;
    bool m_shift = false;
};

} // namespace keystrel::keyboard
