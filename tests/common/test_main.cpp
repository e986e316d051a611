// The main of every suite: HOME and the XDG folders point at a private
// temporary folder, so no test reads or writes the user's settings, and the
// libraries' diagnostics stay quiet. A test program started as one of its
// own children (child_main.h) runs that body instead of its tests.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "common/child_main.h"
#include "common/test_support.h"

int main(int argc, char** argv) {
  static testing_support::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  const std::string config = home.path() + "/.config";
  const std::string runtime = home.path() + "/run";
  mkdir(config.c_str(), 0700);
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  if (!getenv("KESTRIUM_QUIET")) setenv("KESTRIUM_QUIET", "1", 1);
  int status = 0;
  if (testing_support::RunChildIfAsked(argc, argv, &status)) return status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
