// Filling a result list from full paths for the fuzz targets: each path split
// by the list's style, its folder found among those added or added. Header
// only; each fuzz process is single-threaded.
#pragma once

#include <string_view>

#include "paths/path_rules.h"
#include "scan/result_list.h"

namespace treeclip::fuzz {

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
