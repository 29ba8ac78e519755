/*
 * Turns the folder a user gave into the root of a scan, or into a problem with the details to
 * report it. A relative folder is first resolved against the current folder, then the absolute
 * path is checked on disk, and either outcome leaves through the same result type.
 */
#include "scan/scan_root.h"

#include <utility>

#include "paths/absolute_folder.h"
#include "paths/path_rules.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/names.h"

namespace treeclip::scan {

namespace {

ChosenRoot withProblem(RootProblem problem, ScanRoot root, int error = 0) {
  ChosenRoot chosen;
  chosen.problem = problem;
  chosen.root = std::move(root);
  chosen.error = error;
  // With error 0, as for a path that is not a folder, the shortage flag and error text keep their
  // defaults.
  if (error != 0) {
    chosen.shortage = platform::isShortage(error);
    chosen.errorText = platform::errorText(error);
  }
  return chosen;
}

}  // namespace

ScanRoot rootFromNative(std::string_view folder, std::string_view cwd) {
  std::string native = paths::absoluteFolder(folder, cwd, paths::nativeStyle());
  std::u16string text = platform::decodeName(native);
  // Only the decoded text gains the trailing separator; the native path stays as resolved.
  return ScanRoot{paths::withTrailingSeparator(text, paths::nativeStyle()), std::move(native), {}};
}

ChosenRoot chooseRoot(std::string_view folder) {
  std::string cwd;
  // For an absolute folder cwd stays empty, so a failing current folder cannot block it.
  if (!paths::isAbsoluteFolder(folder)) {
    int error = 0;
    if (!platform::currentFolderFor(folder, cwd, error)) {
      return withProblem(RootProblem::NoCurrentFolder, {}, error);
    }
  }
  ScanRoot root = rootFromNative(folder, cwd);
  const platform::FolderCheck check = platform::checkFolder(root.native, &root.folder);
  switch (check.state) {
    case platform::FolderState::Folder:
      return withProblem(RootProblem::None, std::move(root));
    case platform::FolderState::NotAFolder:
      return withProblem(RootProblem::NotAFolder, std::move(root));
    case platform::FolderState::Unusable:
      break;
  }
  const RootProblem problem =
      platform::isMissing(check.error) ? RootProblem::Missing : RootProblem::CannotOpen;
  return withProblem(problem, std::move(root), check.error);
}

std::u16string nameInMessages(const ChosenRoot& chosen, std::string_view folder) {
  // The root is empty when the current folder could not be found, so the folder as given is shown
  // instead.
  return platform::decodeName(chosen.root.native.empty() ? folder
                                                         : std::string_view(chosen.root.native));
}

}  // namespace treeclip::scan
