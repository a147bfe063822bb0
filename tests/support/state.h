#pragma once
// A test fixture that starts and ends from the state of a fresh process.

#include <gtest/gtest.h>

#include "support/reset_state.h"

// A test that starts and ends with reset_state().
class fresh_state : public ::testing::Test {
 protected:
  void SetUp() override { reset_state(); }
  void TearDown() override { reset_state(); }
};
