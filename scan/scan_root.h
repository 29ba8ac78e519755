// The root of a search: the folder the user chose (the picker's answer, the
// command line's FOLDER, a dropped folder), made absolute from its native
// bytes and checked the way the walker opens it. The window and the
// command-line tool both make their root here, so both show, copy and
// refuse the same folders with the same reasons. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/folders.h"

namespace treeclip::scan {

struct ScanRoot {
  std::u16string text;  // as it is shown and copied; the trailing separator is added
  std::string native;   // the same folder in the platform's form, for opening
  // The folder itself, held open from its check to its walk (chooseRoot);
  // empty where it is opened by native when walked. Copies share it, so a
  // root chosen on one thread and walked on another is opened once, and
  // the walk closes it.
  platform::HeldFolder folder;
};

// The root of a folder given in native form: paths::absoluteFolder()'s
// bytes for opening (relative to cwd), and their text decoded exactly as
// the names below it are (control pictures, U+FFFD), with the trailing
// separator. Nothing is opened.
ScanRoot rootFromNative(std::string_view folder, std::string_view cwd = "/");

enum class RootProblem { None, NoCurrentFolder, Missing, NotAFolder, CannotOpen };

struct ChosenRoot {
  RootProblem problem = RootProblem::None;
  ScanRoot root;          // the folder made absolute: always filled where the
                          // current folder was found (its text names the folder
                          // in messages); walk it only when problem == None
  int error = 0;          // the system's error number (NoCurrentFolder, Missing, CannotOpen)
  bool shortage = false;  // platform::isShortage(error): the system ran out, not the folder
  std::string errorText;  // platform::errorText(error), empty without an error
};

// A folder as the user gave it (native bytes; relative ones go on from
// platform::currentFolderFor), checked the way the walker opens it: a link
// to a folder is a folder, and a path of any length can be chosen. Without
// a problem the root holds the folder open (ScanRoot::folder) until it is
// walked or the last copy of it goes, so a rename after the check changes
// nothing.
ChosenRoot chooseRoot(std::string_view folder);

// The chosen folder as a message names it: made absolute where that could be
// done, as given (folder) otherwise.
std::u16string nameInMessages(const ChosenRoot& chosen, std::string_view folder);

}  // namespace treeclip::scan
