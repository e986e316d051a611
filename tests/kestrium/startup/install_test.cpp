// cmake --install into a fresh prefix: the program, the four libraries
// (found through the program's RUNPATH, not the build tree), the
// catalogues, a valid desktop entry and its icon; and the installed
// program runs and takes a second start's command.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "program_runner.h"

namespace {

using startup_test::Program;
using startup_test::RunToEnd;
using startup_test::Sandbox;

// stat follows symbolic links, so a link to a regular file passes; a missing path or a folder
// gives false.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(InstallTest, IntoAPrefix) {
  REQUIRE_PROGRAM("desktop-file-validate");
  Sandbox sandbox;
  const std::string prefix = sandbox.root() + "/prefix";
  // The install runs from the existing build directory and gets a longer limit than the other
  // runs.
  const testing_support::ProcessResult install = testing_support::RunProcess(
      {KESTRIUM_CMAKE, "--install", KESTRIUM_BUILD_DIR, "--prefix", prefix},
      120000);
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  const std::string program = prefix + "/bin/kestrium";
  const std::vector<std::string> files = {
      program,
      prefix + "/lib/libvqencoder.so",
      prefix + "/lib/libvqprotocol.so",
      prefix + "/lib/libvqproperty.so",
      prefix + "/lib/libvqstream2.so",
      prefix + "/share/kestrium/translations/kestrium_zh_CN.qm",
      prefix + "/share/kestrium/translations/kestrium_zh_TW.qm",
      prefix + "/share/kestrium/translations/qt_zh_CN.qm",
      prefix + "/share/kestrium/translations/qt_zh_TW.qm",
      prefix + "/share/applications/kestrium.desktop",
      prefix + "/share/icons/hicolor/48x48/apps/kestrium.png",
      prefix + "/share/icons/hicolor/256x256/apps/kestrium.png",
  };
  // EXPECT rather than ASSERT, so every missing file is reported in one run.
  for (const std::string& f : files) EXPECT_TRUE(IsFile(f)) << f;

  const testing_support::ProcessResult valid = testing_support::RunProcess(
      {"desktop-file-validate",
       prefix + "/share/applications/kestrium.desktop"});
  EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out + valid.err, "");

  // The dynamic section must carry $ORIGIN/../lib, so the libraries are found relative to bin. It
  // must not name the build directory, whose copies would be loaded instead.
  const testing_support::ProcessResult dynamic =
      testing_support::RunProcess({"readelf", "-d", program});
  EXPECT_NE(dynamic.out.find("[$ORIGIN/../lib]"), std::string::npos)
      << dynamic.out;
  EXPECT_EQ(dynamic.out.find(KESTRIUM_BUILD_DIR), std::string::npos)
      << dynamic.out;
  const testing_support::ProcessResult libraries =
      testing_support::RunProcess({"ldd", program});
  // ldd resolves through that entry, so libvqstream2.so must come from prefix/bin/../lib, the
  // installed copy.
  EXPECT_NE(libraries.out.find("libvqstream2.so => " + prefix +
                               "/bin/../lib/libvqstream2.so"),
            std::string::npos)
      << libraries.out;

  // Once the installed program listens, a second run with -send-exit must end with 0, and that
  // command must make the first program end with 0 too.
  Program installed(sandbox, {}, program);
  ASSERT_TRUE(startup_test::WaitListening(sandbox, 60000)) << installed.Err();
  const testing_support::ProcessResult exit =
      RunToEnd(sandbox, {"-send-exit"}, 60000, program);
  EXPECT_EQ(exit.exitCode, 0) << exit.err;
  EXPECT_EQ(installed.Wait(60000), 0) << installed.Err();
}

}  // namespace
