#pragma once
// The program's process-wide state, put back as a fresh process has it.

#include <gtest/gtest.h>

// Closes every open file and releases every run-long store (toss list,
// message list, trailer lines), then sets the settings record, the own
// addresses, the areas-file header texts, the current area, the origin line,
// the line reader, the run tally, the diagnostic and fatal-exit hooks and the
// remembered directories to their start-up values.
// Removes KESTRAN and every VORNIKAL_DRIVE_ variable from the environment.
void reset_state();

// A test that starts and ends with reset_state().
class fresh_state : public ::testing::Test {
 protected:
  void SetUp() override { reset_state(); }
  void TearDown() override { reset_state(); }
};
