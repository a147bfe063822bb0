#pragma once
// Runs as another user, where permissions matter: a tree that user may
// enter, and files given to it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fixture.h"

inline const std::string other_user = "nobody";

// Gives `path` to `user`, so that a run as that user may write it.
inline void give_to(const std::string& path, const std::string& user) {
  const passwd* pw = getpwnam(user.c_str());
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

// A temporary tree that another user may enter and read (mkdtemp makes it
// private).
struct shared_tree : temp_dir {
  shared_tree() { chmod(path.c_str(), 0755); }
};
