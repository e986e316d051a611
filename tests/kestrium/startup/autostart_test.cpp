// The autostart entry: for executable paths with every character the
// desktop-entry format treats specially, the written Exec key reads back
// (by that format's quoting rules) as exactly the path and "start", and
// desktop-file-validate accepts the file. Paths no entry can hold are
// refused; the entry is replaced atomically and removed when off.
#include <dirent.h>
#include <sys/stat.h>

#include <QString>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autostart.h"
#include "autostart_entry.h"
#include "common/test_support.h"
#include "program_paths.h"
#include "qt_application.h"

namespace {

// The value of key in the [Desktop Entry] group, as written (escaped).
std::string RawValue(const std::string& file, const std::string& key) {
  size_t at = file.find("\n" + key + "=");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 2;
  return file.substr(at, file.find('\n', at) - at);
}

// The string type's escapes, undone.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char c = value[++i];
    out += c == 's'   ? ' '
           : c == 'n' ? '\n'
           : c == 't' ? '\t'
           : c == 'r' ? '\r'
                      : c;
  }
  return out;
}

// Splits an Exec value into arguments as a launcher does: quoted arguments
// with their four backslash escapes, then "%%" as a literal percent sign.
std::vector<std::string> ExecArguments(const std::string& exec) {
  std::vector<std::string> args;
  std::string arg;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) {
        arg += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        arg += c;
      }
    } else if (c == ' ') {
      if (inArg) args.push_back(arg);
      arg.clear();
      inArg = false;
    } else {
      inArg = true;
      if (c == '"')
        quoted = true;
      else
        arg += c;
    }
  }
  if (inArg) args.push_back(arg);
  for (std::string& a : args) {
    std::string plain;
    for (size_t i = 0; i < a.size(); ++i) {
      plain += a[i];
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
    }
    a = plain;
  }
  return args;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

TEST(AutostartTest, ExecReadsBackAsThePath) {
  REQUIRE_PROGRAM("desktop-file-validate");
  const std::vector<std::pair<const char*, std::string>> paths = {
      {"plain", "/usr/bin/kestrium"},
      {"space", "/opt/My Programs/kestrium"},
      {"double quote", "/opt/a\"b/kestrium"},
      {"single quote", "/opt/it's/kestrium"},
      {"backslash", "/opt/a\\b/kestrium"},
      {"two backslashes", "/opt/a\\\\b/kestrium"},
      {"dollar", "/opt/$HOME/kestrium"},
      {"backtick", "/opt/`id`/kestrium"},
      {"percent", "/opt/100%/%f kestrium"},
      {"shell characters", "/opt/a&b;c|d>e<f~g*h?i#j(k)l/kestrium"},
      {"tab and line break", "/opt/a\tb\nc/kestrium"},
      {"not ASCII", "/opt/视频/kestrium"},
  };
  testing_support::TempDir dir;
  const std::string entry = dir.File("autostart/kestrium.desktop");
  for (const auto& p : paths) {
    SCOPED_TRACE(p.first);
    ASSERT_TRUE(autostart::WriteEntry(QString::fromStdString(entry),
                                      QString::fromStdString(p.second)));
    const std::string text = testing_support::ReadFile(entry);
    EXPECT_EQ(ExecArguments(Unescape(RawValue(text, "Exec"))),
              (std::vector<std::string>{p.second, "start"}))
        << RawValue(text, "Exec");
    const testing_support::ProcessResult valid =
        testing_support::RunProcess({"desktop-file-validate", entry});
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err << text;
    EXPECT_EQ(valid.out + valid.err, "");
  }
  // Each write replaced the file; no temporary file stays beside it.
  EXPECT_EQ(FolderEntries(dir.File("autostart")),
            std::vector<std::string>{"kestrium.desktop"});
}

TEST(AutostartTest, PathsNoEntryCanHold) {
  testing_support::TempDir dir;
  const QString entry = QString::fromStdString(dir.File("kestrium.desktop"));
  const std::vector<std::pair<const char*, QString>> paths = {
      {"empty", QString()},
      {"control character", QStringLiteral("/opt/a\x01"
                                           "b/kestrium")},
      {"not UTF-8", QString::fromUtf8("/opt/\xff/kestrium")},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.first);
    EXPECT_EQ(autostart::ExecValue(p.second), QString());
    EXPECT_FALSE(autostart::WriteEntry(entry, p.second));
    EXPECT_TRUE(
        testing_support::ReadFile(dir.File("kestrium.desktop")).empty());
  }
}

// SetEnabled writes this executable's entry under $XDG_CONFIG_HOME and
// removes it again; removing what is not there is no failure.
TEST(AutostartTest, OnAndOff) {
  startup_test::Application();
  const std::string entry =
      std::string(getenv("XDG_CONFIG_HOME")) + "/autostart/kestrium.desktop";
  EXPECT_EQ(autostart::EntryPath().toStdString(), entry);
  ASSERT_TRUE(autostart::SetEnabled(true));
  const std::string text = testing_support::ReadFile(entry);
  EXPECT_EQ(ExecArguments(Unescape(RawValue(text, "Exec"))),
            (std::vector<std::string>{
                program_paths::ExecutablePath().toStdString(), "start"}));
  ASSERT_TRUE(autostart::SetEnabled(false));
  struct stat st;
  EXPECT_NE(lstat(entry.c_str(), &st), 0);
  EXPECT_TRUE(autostart::SetEnabled(false));
}

}  // namespace
