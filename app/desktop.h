// The window's ties to the desktop around it: opening a file or a folder
// with the user's own applications (behind DesktopOpener, so tests see the
// address without starting anything), the folder a file manager drops on
// the window, and the folder given on the command line.
//
// UI thread only, except folderArgument(), which runs in main before the
// window exists.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QProcess;

namespace treeclip::app {

// Hands an address to the desktop (the default application of a file, the
// file manager for a folder) and learns whether anything opened it.
class DesktopOpener {
 public:
  using Done = std::function<void(bool opened)>;
  virtual ~DesktopOpener() = default;
  // Returns at once; `done` runs once on the UI thread when the desktop has
  // answered (perhaps before open() returns), never after the opener is
  // destroyed.
  virtual void open(const QUrl& url, Done done) = 0;
};

// The desktop's own opener, xdg-open, found on PATH when asked and run as a
// child process: its exit status tells whether a handler took the address
// (it also fails when it finds no handler at all). An opener that is
// destroyed while one still runs ends that one, not what it has started.
class XdgDesktopOpener final : public DesktopOpener {
 public:
  XdgDesktopOpener();
  ~XdgDesktopOpener() override;
  void open(const QUrl& url, Done done) override;

 private:
  void finish(QProcess* process, bool opened);

  struct Running;
  std::vector<std::unique_ptr<Running>> running_;
};

// The file: address of an absolute native path, made from its bytes: a name
// that is no valid UTF-8 keeps its bytes percent-encoded, so the opener gets
// that very file and not a look-alike; elsewhere it is
// QUrl::fromLocalFile's.
QUrl fileUrl(const std::string& native);

// The native bytes of the one local item a drag carries, or nothing when it
// carries no local item or several. Whether it is a folder is not looked at.
std::optional<std::string> droppedItem(const QMimeData* data);

// The operands left on the command line once Qt has taken its own options
// (argv[1..argc)): nothing, or the one FOLDER, as its bytes. "--" ends the
// options, so a folder whose name starts with "-" can still be given.
struct FolderArgument {
  bool valid = true;  // false: an unknown option or more than one FOLDER
  std::optional<std::string> folder;
};
FolderArgument folderArgument(int argc, const char* const* argv);

}  // namespace treeclip::app
