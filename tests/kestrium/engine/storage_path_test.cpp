// The choice of a free name for a recording or snapshot: any entry of the
// folder at the name or at its journal name takes it, a symbolic link
// included, even one that points nowhere. A dangling link at the MP4 name
// would make the muxer's exclusive create fail; one at the journal name
// would have the journal written wherever the link points.
#include <unistd.h>

#include <QDateTime>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "storage_path.h"

namespace fs = std::filesystem;

namespace engine_test {
namespace {

// What a case plants in the folder before a name is chosen: link makes a
// symbolic link at name pointing to target (relative to the folder),
// otherwise a file or a folder is made at name.
struct Entry {
  enum Kind { kFile, kFolder, kLink } kind;
  std::string name;
  std::string target;
};

void Plant(const std::string& folder, const Entry& e) {
  const std::string at = folder + "/" + e.name;
  switch (e.kind) {
    case Entry::kFile:
      ASSERT_TRUE(testing_support::WriteFile(at, "earlier"));
      break;
    case Entry::kFolder: fs::create_directory(at); break;
    case Entry::kLink:
      ASSERT_EQ(symlink(e.target.c_str(), at.c_str()), 0) << at;
      break;
  }
}

TEST(UniqueFile, AnyEntryAtTheNameOrItsJournalTakesIt) {
  const std::string stamp = "2024.05.06 07.08.09";
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string expect;  // the file name chosen
  };
  const std::vector<Case> cases = {
      {"empty folder", {}, stamp + ".mp4"},
      {"file at the name",
       {{Entry::kFile, stamp + ".mp4", ""}},
       stamp + " (2).mp4"},
      {"folder at the name",
       {{Entry::kFolder, stamp + ".mp4", ""}},
       stamp + " (2).mp4"},
      {"dangling link at the name",
       {{Entry::kLink, stamp + ".mp4", "nowhere/x.mp4"}},
       stamp + " (2).mp4"},
      {"dangling link at the journal name",
       {{Entry::kLink, stamp + ".mp4.info", "nowhere/x.info"}},
       stamp + " (2).mp4"},
      {"link to a file at the journal name",
       {{Entry::kFile, "victim", ""},
        {Entry::kLink, stamp + ".mp4.info", "victim"}},
       stamp + " (2).mp4"},
      {"link to itself at the name",
       {{Entry::kLink, stamp + ".mp4", stamp + ".mp4"}},
       stamp + " (2).mp4"},
      {"dangling links at the name and at the second journal name",
       {{Entry::kLink, stamp + ".mp4", "nowhere/a"},
        {Entry::kLink, stamp + " (2).mp4.info", "nowhere/b"}},
       stamp + " (3).mp4"},
  };
  testing_support::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.path() + "/" + std::to_string(n++);
    fs::create_directory(folder);
    for (const Entry& e : c.entries) Plant(folder, e);
    const QString path =
        storage_path::UniqueFile(QString::fromStdString(folder + "/"),
                                 QString::fromStdString(stamp), ".mp4");
    EXPECT_EQ(path.toStdString(), folder + "/" + c.expect);
  }
}

// The whole road: dangling links planted at the names the next seconds
// would give. The recording starts under a free name, and nothing is
// created where the links point.
class DanglingLinks : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start();
    ASSERT_TRUE(OpenDevices(1, 320, 240, 333333, true));
  }
};

TEST_F(DanglingLinks, RecordingTakesTheNextFreeName) {
  for (const char* suffix : {".mp4", ".mp4.info"}) {
    SCOPED_TRACE(suffix);
    const std::string video = storage() + "/Video";
    const std::string outside = dir_.path() + "/outside-" + suffix;
    fs::remove_all(video);
    fs::create_directories(video);
    fs::create_directories(outside);
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::string> targets;
    for (int s = 0; s < 3; ++s) {
      const std::string stamp =
          now.addSecs(s).toString("yyyy.MM.dd hh.mm.ss").toStdString();
      targets.push_back(outside + "/" + stamp);
      ASSERT_EQ(symlink(targets.back().c_str(),
                        (video + "/" + stamp + suffix).c_str()),
                0);
    }
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1);
    EXPECT_EQ(err, 0);
    // Read while recording: a recording stopped before its first sample
    // leaves no file and no path.
    const std::string name =
        fs::path(engine_->GetRecordPath().toStdString()).filename().string();
    engine_->StopRecord();
    EXPECT_NE(name.find(" (2).mp4"), std::string::npos) << name;
    for (const std::string& t : targets) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(t))) << t;
    }
  }
}

}  // namespace
}  // namespace engine_test
