#pragma once
// Runs as another user, where permissions matter: a tree that user may
// enter, and files given to it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/fixture.h"
#include "support/run_fixture.h"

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

// Three areas as other_user meets them in `d`: LOCKED it may enter but not
// list, MINE whose own new message it may not write, OWN whose it may.
inline void write_limited_system(const shared_tree& d) {
  using namespace run_fixture;
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS",
             "Board ! Sysop\r\nECHO\\LOCKED LOCKED\r\nECHO\\MINE MINE\r\nECHO\\OWN OWN\r\n");
  write_file(d / "ECHO/LOCKED/2.MSG", own_message());
  chmod((d / "ECHO/LOCKED").c_str(), 0711);  // entered, never listed
  write_file(d / "ECHO/MINE/2.MSG", own_message());
  write_file(d / "ECHO/OWN/2.MSG", own_message());
  give_to(d / "ECHO/OWN/2.MSG", other_user);
}
