// Filling a result list from full paths for the fuzz targets and the core
// tests: each path split by the list's style, its folder found among those
// added or added. Header only; the list's threading rule holds.
#pragma once

#include <string_view>

#include "paths/path_rules.h"
#include "scan/result_list.h"

namespace treeclip::fuzz {

// Paths of one folder usually follow one another, so the last folder is
// tried first; a folder text seen before gets its old index, as the walk
// gives every folder one.
inline void addPath(scan::ResultList& list, std::u16string_view fullPath) {
  const auto parts = paths::splitFolderName(fullPath, list.style());
  std::size_t id = list.folderCount();
  while (id > 0 &&
         list.folder(static_cast<scan::ResultList::FolderIndex>(id - 1)) != parts.folder) {
    --id;
  }
  const auto folder =
      id > 0 ? static_cast<scan::ResultList::FolderIndex>(id - 1) : list.addFolder(parts.folder);
  list.addFile(folder, parts.name);
}

}  // namespace treeclip::fuzz
