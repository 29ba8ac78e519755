// The clipboard as the copy command sees it: hand over text, learn whether
// the platform took it. The result carries what the user is told when it did
// not, so failures are testable with a fake.
//
// Owned by whoever creates the window (main(), a test); UI thread only.
#pragma once

#include <QString>

namespace treeclip::app {

struct ClipboardResult {
  enum class Status {
    Ok,
    CannotOpen,  // the clipboard could not be opened; description says why
    Refused,     // the clipboard was opened but refused the data
  };
  Status status = Status::Ok;
  QString description;  // the system's text, for CannotOpen
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Makes text (Unicode text) the clipboard's only content.
  virtual ClipboardResult setText(const QString& text) = 0;
};

// The platform clipboard through Qt; on X11 and Wayland Qt serves the data to
// other programs for as long as the application runs.
class QtClipboard : public Clipboard {
 public:
  ClipboardResult setText(const QString& text) override;
};

}  // namespace treeclip::app
