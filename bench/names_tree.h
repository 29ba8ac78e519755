// The real-names mode of treeclip-gen-tree: the folder layout and file names of a
// source folder, read once, then written into the tree again and again until it
// holds the files asked for.
//
// Copy K (from 1) gives every folder and file name a "-K" suffix, so names repeat
// inside a copy as often as they do in the source and never collide across copies
// (the suffix after the last "-" tells the copy). Files are empty; a link or a
// special file in the source becomes a plain file, and a folder that cannot be
// read becomes an empty one. Every folder is read in byte order, so the same
// source content gives the same tree. A last, partial copy takes the first files
// in that order (a folder's files, then its subfolders) and stops there.
//
// Threads: readLayout() and the summaries run on the caller's thread;
// writeCopies() fans the copies out to worker threads of its own and returns when
// all of them are done.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gen_tree {

struct LayoutFolder {
  std::string name;  // empty for the source folder itself
  int depth = 0;     // 0 for the source folder; parents come before children
  std::vector<std::string> files;
};

struct Layout {
  std::vector<LayoutFolder> folders;  // depth-first, each folder's subfolders in byte order
  std::uint64_t files = 0;
  std::uint64_t plainFromOther = 0;  // links and special files, written as plain files
  std::uint64_t unreadable = 0;      // folders written empty
  std::uint64_t hash = 0;            // of every name and the shape, for the tree's marker
};

// Reads the layout below source. Throws std::system_error when source or a
// folder below it fails for a reason other than permission.
Layout readLayout(const std::string& source);

struct CopyPlan {
  std::uint64_t copies = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;        // without the tree's root
  std::uint64_t distinctNames = 0;  // distinct file names in the whole tree
};

// What writing `files` files from the layout makes; the layout holds at least one file.
CopyPlan planCopies(const Layout& layout, std::uint64_t files);

// Writes the copies into the open folder `root`. Creation is idempotent, so an
// interrupted tree is finished by writing it again. Returns an empty string on
// success, otherwise what failed.
std::string writeCopies(const Layout& layout, std::uint64_t files, int root);

}  // namespace gen_tree
