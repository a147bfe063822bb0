#pragma once
// Working copies of a benchmark base: restore and compare.

#include <cstdint>
#include <string>
#include <vector>

// Makes `work` a copy of `pristine`: files missing, of another size or with
// another modification time are copied (with the pristine time), files that
// `pristine` lacks are removed. The generator gives every file one old time
// and any write sets the current time, so only what a run touched is copied.
bool restore_tree(const std::string& pristine, const std::string& work, std::string& error);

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
