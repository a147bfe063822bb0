#pragma once
// A fixture tree with drive C: mapped onto it, in a fresh state (no file
// open, no directory remembered, no other drive mapped).

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/fixture.h"
#include "support/state.h"

class drive_c_tree : public fresh_state {
 protected:
  temp_dir root;
  void SetUp() override {
    fresh_state::SetUp();
    set_env("VORNIKAL_DRIVE_C", root.path);
  }
};
