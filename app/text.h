// The core's UTF-16 text as Qt's: the same code units, copied once. Any
// thread.
#pragma once

#include <QString>
#include <string_view>

namespace treeclip::app {

inline QString toQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace treeclip::app
