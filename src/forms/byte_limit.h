// A text box's length limit counted in bytes of its setting text (UTF-8),
// the unit the settings store and the searches count in: a box limited in
// characters holds more than a reader counting bytes takes of it.
#pragma once

#include <QValidator>
#include <cstddef>

namespace keystrel::forms {

// Keeps a box's text within maxBytes bytes of toSettingText. What goes past
// the limit is cut as the toolkit's own length limit cuts it: from what was
// just typed or pasted (before the cursor), whole characters, so the rest of
// the text stays as it was.
class ByteLimit : public QValidator
{
public:
    ByteLimit(std::size_t maxBytes, QObject *parent);
    std::size_t maxBytes() const { return m_maxBytes; }
    State validate(QString &input, int &pos) const override;

private:
    std::size_t m_maxBytes;
};

} // namespace keystrel::forms
