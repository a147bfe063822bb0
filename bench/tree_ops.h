#pragma once
// Working copies of a benchmark base: restore and compare.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// What a pristine base holds, read once so that a restore looks only at the
// working copy.
struct tree_index {
  struct file {
    std::string name;
    std::int64_t size;
    struct timespec mtime, atime;
    unsigned mode;
  };
  struct dir {
    std::string path;                // relative; "" is the root
    std::vector<std::string> names;  // sorted: its files and subdirectories
    std::vector<file> files;
  };
  std::vector<dir> dirs;  // parents before children
};

bool index_tree(const std::string& root, tree_index& index, std::string& error);

// Makes `work` a copy of the indexed `pristine`: files missing, of another
// size, time or mode are copied (with the pristine times), names `pristine`
// lacks are removed. The generator gives every file one old time and any
// write sets the current time, so only what a run touched is copied.
// `copied` counts the files written.
bool restore_tree(const tree_index& index, const std::string& pristine, const std::string& work,
                  std::uint64_t& copied, std::string& error);

struct tree_comparison {
  bool identical = true;               // a and b hold the same names and bytes
  std::uint64_t files = 0;             // files compared
  std::uint64_t changed = 0;           // files of a that differ from the pristine base
  std::vector<std::string> differing;  // first few names where a and b differ
};

// Compares the trees a and b byte for byte, and a against the pristine base.
bool compare_trees(const std::string& pristine, const std::string& a, const std::string& b,
                   tree_comparison& result, std::string& error);

// Removes a tree; missing is fine.
void remove_tree(const std::string& path);
