/*
 * Puts a working copy of a directory tree back to its pristine state at low cost, and checks two
 * such copies against each other. index_tree walks the pristine tree once; restore_tree then goes
 * through that index, removes extra names and copies only files whose metadata differs, while
 * compare_trees reads the contents of all three trees. Both the restore and the comparison rely on
 * list_dir returning sorted names. Failures come back as false with a reason in `error`.
 */
#include "tree_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

struct entry {
  std::string name;
  bool dir;
};

// Replaces `out` with the entries of `path`, without "." and "..". A symbolic link counts as a
// file even when it points to a directory.
bool list_dir(const std::string& path, std::vector<entry>& out, std::string& error) {
  out.clear();
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool dir = e->d_type == DT_DIR;
    // Some file systems do not report a type here, so lstat has to tell.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      dir = ::lstat((path + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({e->d_name, dir});
  }
  ::closedir(d);
  // readdir promises no order, but restore_tree searches these names with binary_search and
  // compare_dir compares them position by position.
  std::sort(out.begin(), out.end(), [](const entry& x, const entry& y) { return x.name < y.name; });
  return true;
}

bool read_whole(const std::string& path, std::string& into) {
  into.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  // Ends as 0 at the end of the file and negative on an error, which decides the result; an empty
  // file is a success.
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return n == 0;
}

// Overwrites in place and then sets the length: emptying the file first
// (O_TRUNC) makes the file system free and allocate its blocks again, which
// costs many times more.
bool copy_file(const std::string& from, const std::string& to, const tree_index::file& f,
               std::string& error) {
  std::string bytes;
  if (!read_whole(from, bytes)) {
    error = from + ": cannot read";
    return false;
  }
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, f.mode);
  // The mode given to open is cut by the umask and ignored for a file that exists, so it is set
  // again here.
  bool ok = fd >= 0 && ::fchmod(fd, f.mode) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Cuts what a longer old file leaves behind: 100 bytes written over 130 still leave 30 at the
  // end.
  ok = ok && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  // Set after the last write, which would otherwise move the modification time and make the next
  // restore copy the file again.
  struct timespec times[2] = {f.atime, f.mtime};
  ok = ok && ::futimens(fd, times) == 0;
  // close comes first in the expression so that the descriptor is released even after a failure,
  // and its own error counts too.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok) error = to + ": " + std::strerror(errno);
  return ok;
}

// Walks the names of the pristine directory `p` and recurses into its subdirectories, adding to
// the same `r`. A difference is recorded and the walk goes on; only a directory that cannot be
// listed, such as one missing from a or b, ends it with false.
bool compare_dir(const std::string& p, const std::string& a, const std::string& b,
                 tree_comparison& r, std::string& error) {
  std::vector<entry> pe, ae, be;
  if (!list_dir(p, pe, error) || !list_dir(a, ae, error) || !list_dir(b, be, error)) return false;
  auto names = [](const std::vector<entry>& v) {
    std::vector<std::string> n;
    for (const entry& e : v) n.push_back(e.name);
    return n;
  };
  if (names(ae) != names(be)) {
    r.identical = false;
    r.differing.push_back(a + " and " + b + " hold different names");
  }
  if (names(ae) != names(pe)) ++r.changed;  // a file came or went
  std::string pb, ab, bb;
  for (const entry& e : pe) {
    std::string pp = p + "/" + e.name, ap = a + "/" + e.name, bp = b + "/" + e.name;
    if (e.dir) {
      if (!compare_dir(pp, ap, bp, r, error)) return false;
      continue;
    }
    ++r.files;
    bool have_a = read_whole(ap, ab), have_b = read_whole(bp, bb);
    read_whole(pp, pb);
    // If neither copy has the file, both strings are empty and this finds no difference; the test
    // against the pristine bytes below still counts it as changed.
    if (have_a != have_b || ab != bb) {
      r.identical = false;
      if (r.differing.size() < 10) r.differing.push_back(ap);
    }
    if (!have_a || ab != pb) ++r.changed;
  }
  return true;
}

bool index_dir(const std::string& root, const std::string& rel, tree_index& index,
               std::string& error) {
  std::vector<entry> entries;
  std::string here = rel.empty() ? root : root + "/" + rel;
  if (!list_dir(here, entries, error)) return false;
  tree_index::dir d{rel, {}, {}};
  for (const entry& e : entries) {
    d.names.push_back(e.name);
    if (e.dir) continue;
    struct stat st;
    if (::stat((here + "/" + e.name).c_str(), &st) != 0) {
      error = here + "/" + e.name + ": " + std::strerror(errno);
      return false;
    }
    // The same mask is applied in restore_tree, so the two modes compare equal without the file
    // type bits.
    d.files.push_back({e.name, st.st_size, st.st_mtim, st.st_atim, st.st_mode & 07777u});
  }
  // Added before the recursion, which puts parents ahead of their children; restore_tree needs
  // that because its mkdir makes one level at a time.
  index.dirs.push_back(std::move(d));
  for (const entry& e : entries)
    if (e.dir && !index_dir(root, rel.empty() ? e.name : rel + "/" + e.name, index, error))
      return false;
  return true;
}

}  // namespace

bool index_tree(const std::string& root, tree_index& index, std::string& error) {
  index = {};
  return index_dir(root, "", index, error);
}

// Needs an index taken from this same `pristine`. After a failure `work` may be partly restored,
// and `copied` holds the number of files finished so far.
bool restore_tree(const tree_index& index, const std::string& pristine, const std::string& work,
                  std::uint64_t& copied, std::string& error) {
  copied = 0;
  std::vector<entry> present;
  for (const tree_index::dir& d : index.dirs) {
    std::string dir = d.path.empty() ? work : work + "/" + d.path;
    std::string from = d.path.empty() ? pristine : pristine + "/" + d.path;
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      error = dir + ": " + std::strerror(errno);
      return false;
    }
    if (!list_dir(dir, present, error)) return false;
    for (const entry& e : present)
      if (!std::binary_search(d.names.begin(), d.names.end(), e.name))
        remove_tree(dir + "/" + e.name);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
      error = dir + ": " + std::strerror(errno);
      return false;
    }
    for (const tree_index::file& f : d.files) {
      // Decides from metadata alone, without opening the file. The access time is left out, so a
      // file that was merely read is not copied again, and times must match to the nanosecond, as
      // copy_file sets them.
      struct stat ws;
      bool same = ::fstatat(dfd, f.name.c_str(), &ws, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISREG(ws.st_mode) && ws.st_size == f.size &&
                  ws.st_mtim.tv_sec == f.mtime.tv_sec && ws.st_mtim.tv_nsec == f.mtime.tv_nsec &&
                  (ws.st_mode & 07777u) == f.mode;
      if (same) continue;
      if (!copy_file(from + "/" + f.name, dir + "/" + f.name, f, error)) {
        ::close(dfd);
        return false;
      }
      ++copied;
    }
    ::close(dfd);
  }
  return true;
}

bool compare_trees(const std::string& pristine, const std::string& a, const std::string& b,
                   tree_comparison& result, std::string& error) {
  result = {};
  return compare_dir(pristine, a, b, result, error);
}

void remove_tree(const std::string& path) {
  // With an error code remove_all reports failure here instead of throwing; the code is dropped,
  // so callers do not learn of it.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}
