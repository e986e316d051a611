// The branding file: the defaults, a file with every key, commas quoted
// and not, GB2312 under exactly zh_CN and zh_TW, and the user's own file
// over the one beside the program, key by key.
#include <QStandardPaths>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "branding.h"
#include "common/test_support.h"
#include "program_paths.h"
#include "qt_application.h"

namespace {

using branding::Identity;

// "奥凡科技有限公司" in GB2312.
const std::string kGb2312Company =
    "\xb0\xc2\xb7\xb2\xbf\xc6\xbc\xbc\xd3\xd0\xcf\xde\xb9\xab\xcb\xbe";
const QString kCompanyText = QString::fromUtf8("奥凡科技有限公司");

const std::string kEveryKey =
    "[Copyright]\n"
    "Version=V9.9\n"
    "Product=Acme Capture\n"
    "Company=\"Acme, Inc.\"\n"
    "Copyright=(c) 2026 Acme\n"
    "Web=https://acme.example/\n"
    "Image=/opt/acme/logo.png\n";

// What Read must give when no file is found. Rights, web and image are left as Identity's own
// initial values, so these cases rely on them.
Identity Defaults() {
  Identity id;
  id.version = "V2.1";
  id.product = "Kestrium";
  id.company = "Orvane";
  return id;
}

Identity EveryKey() {
  Identity id;
  id.version = "V9.9";
  id.product = "Acme Capture";
  id.company = "Acme, Inc.";
  id.rights = "(c) 2026 Acme";
  id.web = "https://acme.example/";
  id.image = "/opt/acme/logo.png";
  return id;
}

// id is taken by value, so each case edits its own copy. text points at one QString member:
// With(Defaults(), &Identity::company, "") is the defaults with only the company emptied, and
// nesting two calls changes two keys.
Identity With(Identity id, QString Identity::*text, const QString& value) {
  id.*text = value;
  return id;
}

// exeFile and userFile hold file contents, not paths; Table writes each one as VQSystem.dat into a
// folder of its own.
struct BrandingCase {
  const char* name;
  std::string exeFile;   // empty: none beside the program
  std::string userFile;  // empty: none of the user's
  const char* locale;
  Identity expected;
};

std::vector<BrandingCase> Cases() {
  // The GB2312 bytes as a one-key file, shared by the zh_CN and zh_TW cases.
  const std::string company = "[Copyright]\nCompany=" + kGb2312Company + "\n";
  // In the unquoted-comma case, Acme,Inc. is expected back as "Acme, Inc.": the comma survives and
  // only the spacing differs.
  return {
      {"no file", "", "", "en_US", Defaults()},
      {"every key", kEveryKey, "", "en_US", EveryKey()},
      {"an unquoted comma loses nothing but the spacing",
       "[Copyright]\nCompany=Acme,Inc.\n", "", "en_US",
       With(Defaults(), &Identity::company, "Acme, Inc.")},
      {"GB2312 under zh_CN", company, "", "zh_CN",
       With(Defaults(), &Identity::company, kCompanyText)},
      {"GB2312 under zh_TW too", company, "", "zh_TW",
       With(Defaults(), &Identity::company, kCompanyText)},
      {"UTF-8 elsewhere", "[Copyright]\nCompany=奥凡科技有限公司\n", "",
       "en_US", With(Defaults(), &Identity::company, kCompanyText)},
      {"UTF-8 under other Chinese locales",
       "[Copyright]\nCompany=奥凡科技有限公司\n", "", "zh_HK",
       With(Defaults(), &Identity::company, kCompanyText)},
      {"an empty value empties the text", "[Copyright]\nCompany=\n", "",
       "en_US", With(Defaults(), &Identity::company, "")},
      {"the user's file alone", "", kEveryKey, "en_US", EveryKey()},
      {"the user's keys win, the others stay", kEveryKey,
       "[Copyright]\nProduct=My Capture\nWeb=\n", "en_US",
       With(With(EveryKey(), &Identity::product, "My Capture"), &Identity::web,
            "")},
      {"other groups are not read", "[General]\nProduct=Wrong\n", "", "en_US",
       Defaults()},
  };
}

TEST(BrandingTest, Table) {
  startup_test::Application();
  for (const BrandingCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir exeDir, userDir;
    // Fresh folders for each case keep files from an earlier case out. An empty string means no
    // file is written at all, which is not the same as an empty file.
    if (!c.exeFile.empty()) {
      ASSERT_TRUE(
          testing_support::WriteFile(exeDir.File("VQSystem.dat"), c.exeFile));
    }
    if (!c.userFile.empty()) {
      ASSERT_TRUE(
          testing_support::WriteFile(userDir.File("VQSystem.dat"), c.userFile));
    }
    // The program's folder comes first and the user's second; the user's keys override key by key.
    // In the "user's keys win" case, Product and Web change and the other four keys come from
    // kEveryKey.
    const Identity id = branding::Read({QString::fromStdString(exeDir.path()),
                                        QString::fromStdString(userDir.path())},
                                       QString::fromLatin1(c.locale));
    EXPECT_EQ(id.version, c.expected.version);
    EXPECT_EQ(id.product, c.expected.product);
    EXPECT_EQ(id.company, c.expected.company);
    EXPECT_EQ(id.rights, c.expected.rights);
    EXPECT_EQ(id.web, c.expected.web);
    EXPECT_EQ(id.image, c.expected.image);
    // The title is the product, a space and the version, e.g. "Kestrium V2.1" for the defaults.
    EXPECT_EQ(id.Title(), c.expected.product + " " + c.expected.version);
  }
}

// The GB2312 bytes are not read as GB2312 under another locale: the codec
// is chosen by the locale, not guessed from the bytes.
TEST(BrandingTest, Gb2312OnlyForTheTwoLocales) {
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::WriteFile(
      dir.File("VQSystem.dat"),
      "[Copyright]\nCompany=" + kGb2312Company + "\n"));
  const QStringList folders = {QString::fromStdString(dir.path())};
  // Only inequality is checked: the bytes must not decode to the company text under en_US or
  // zh_SG, whatever text they do become.
  EXPECT_NE(branding::Read(folders, "en_US").company, kCompanyText);
  EXPECT_NE(branding::Read(folders, "zh_SG").company, kCompanyText);
}

// The program's folder (of /proc/self/exe), then the user's.
TEST(BrandingTest, Folders) {
  // The test binary is named startup_test, so the exe folder is this path with that last part cut
  // off.
  const QString exe = program_paths::ExecutablePath();
  ASSERT_TRUE(exe.endsWith("/startup_test"));
  EXPECT_EQ(program_paths::GetExeFolder() + "/startup_test", exe);
  const char* config = getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  // The program's folder comes before $XDG_CONFIG_HOME/kestrium, the same order the Table cases
  // pass to Read.
  EXPECT_EQ(branding::Folders(),
            QStringList({program_paths::GetExeFolder(),
                         QString::fromLocal8Bit(config) + "/kestrium"}));
}

}  // namespace
