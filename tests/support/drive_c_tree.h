#pragma once
// A fixture tree with drive C: mapped onto it. Each test starts with no
// remembered directories and leaves no file open and no drive mapped.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos_file.h"
#include "platform/host_path.h"
#include "support/fixture.h"

class drive_c_tree : public ::testing::Test {
 protected:
  temp_dir root;
  void SetUp() override {
    forget_resolved_paths();
    setenv("VORNIKAL_DRIVE_C", root.path.c_str(), 1);
  }
  void TearDown() override {
    close_all_files();
    unsetenv("VORNIKAL_DRIVE_C");
    unsetenv("VORNIKAL_DRIVE_D");
    forget_resolved_paths();
  }
};
