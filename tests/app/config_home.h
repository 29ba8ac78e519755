// The window remembers its search choices in the user's settings; every
// test process (and every program it starts) reads and writes them in a
// config home of its own instead, made before main() and so before anything
// in the process has asked Qt where settings live. Removed at exit.
#pragma once

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace treeclip::testing {

struct TemporaryConfigHome {
  TemporaryConfigHome() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path())); }
  QTemporaryDir dir;
};

inline TemporaryConfigHome temporaryConfigHome;

// A window made after this starts from no remembered choices.
inline void forgetRememberedChoices() {
  QSettings(QStringLiteral("treeclip"), QStringLiteral("treeclip")).clear();
}

}  // namespace treeclip::testing
