// The language: the choice from -eng, -tw and the locale, and the
// catalogues compiled into the resources, the program's and Qt's own
// (whose standalone build is what makes "OK" translate).
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "program_resources.h"
#include "qt_application.h"
#include "ui_language.h"

namespace {

using ui_language::Language;

TEST(UiLanguageTest, Choice) {
  struct Case {
    bool english, traditional;
    const char* locale;
    Language language;
  };
  const std::vector<Case> cases = {
      {false, false, "en_US", Language::kEnglish},
      {false, false, "zh_CN", Language::kSimplifiedChinese},
      {false, false, "zh_TW", Language::kTraditionalChinese},
      {false, true, "en_US", Language::kTraditionalChinese},
      {false, true, "zh_CN", Language::kTraditionalChinese},
      {true, false, "zh_TW", Language::kEnglish},
      {true, true, "zh_CN", Language::kEnglish},
      {false, false, "zh_HK", Language::kEnglish},
      {false, false, "C", Language::kEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + (c.english ? " -eng" : "") +
                 (c.traditional ? " -tw" : ""));
    EXPECT_EQ(ui_language::Choose(c.english, c.traditional, c.locale),
              c.language);
  }
}

struct Expected {
  const char* context;
  const char* source;
  const char* simplified;
  const char* traditional;
};

// One text of the start-up, one of the main window, one of Qt's own; and
// the texts of a recording that could not be finished, both the way the
// start-up reports them and the way the main window does.
const Expected kTexts[] = {
    {"Startup", "Can't find device!", "找不到设备！", "找不到裝置！"},
    {"VQFrame", "&File", "文件(&F)", "檔案(&F)"},
    {"Startup",
     "Recording failed: the folder of %1 was removed during the recording; the "
     "recording is lost.",
     "录制失败：%1 所在的文件夹在录制期间被删除，录制内容已丢失。",
     "錄製失敗：%1 所在的資料夾在錄製期間被刪除，錄製內容已遺失。"},
    {"Startup",
     "Recording failed: %1 was removed during the recording; the recording is "
     "lost.",
     "录制失败：%1 在录制期间被删除，录制内容已丢失。",
     "錄製失敗：%1 在錄製期間被刪除，錄製內容已遺失。"},
    {"VQFrame",
     "The video file %1 was removed during the recording: the recording is "
     "lost.",
     "视频文件 %1 在录制期间被删除：录制内容已丢失。",
     "視訊檔案 %1 在錄製期間被刪除：錄製內容已遺失。"},
    {"VQFrame", "Unfinished recordings repaired: %1.",
     "已修复未完成的录制文件：%1。", "已修復未完成的錄製檔案：%1。"},
    {"QPlatformTheme", "OK", "确定", "確定"},
};

QString Translate(const Expected& e) {
  return QCoreApplication::translate(e.context, e.source);
}

TEST(UiLanguageTest, CataloguesFromTheResources) {
  startup_test::Application();
  program_resources::Init();
  for (const char* name : {"kestrium_zh_CN.qm", "kestrium_zh_TW.qm",
                           "qt_zh_CN.qm", "qt_zh_TW.qm"}) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/translations/") + name))
        << name;
  }
  for (Language language : {Language::kEnglish, Language::kSimplifiedChinese,
                            Language::kTraditionalChinese}) {
    SCOPED_TRACE(static_cast<int>(language));
    auto translators = std::make_unique<ui_language::Translators>();
    translators->Install(language);
    for (const Expected& e : kTexts) {
      SCOPED_TRACE(e.source);
      const char* want = language == Language::kEnglish ? e.source
                         : language == Language::kSimplifiedChinese
                             ? e.simplified
                             : e.traditional;
      EXPECT_EQ(Translate(e), QString::fromUtf8(want));
    }
    translators.reset();
    // Gone with the objects.
    for (const Expected& e : kTexts) EXPECT_EQ(Translate(e), e.source);
  }
}

// What is left unfinished in a catalogue (the XML of a .ts file), one
// "context: source: why" a message: a translation marked unfinished, or an
// empty one (or an empty plural form). A translation whose text left the
// code (vanished, obsolete) is kept on purpose, so that it comes back with
// the text (translations/CMakeLists.txt): no user sees it meanwhile.
std::string Why(QXmlStreamReader& xml) {  // at <translation>
  const QString type = xml.attributes().value(QLatin1String("type")).toString();
  QString text;
  bool numerus = false;
  bool emptyForm = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement() && xml.name() == QLatin1String("translation")) break;
    if (xml.isCharacters()) text += xml.text();
    if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
      numerus = true;
      if (xml.readElementText().isEmpty()) emptyForm = true;
    }
  }
  if (type == QLatin1String("vanished") || type == QLatin1String("obsolete"))
    return "";
  if (!type.isEmpty()) return type.toStdString();
  if (numerus ? emptyForm : text.isEmpty()) return "empty";
  return "";
}

std::vector<std::string> UnfinishedMessages(const QByteArray& ts) {
  std::vector<std::string> found;
  QXmlStreamReader xml(ts);
  QString context;
  QString source;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
      source.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    } else if (xml.name() == QLatin1String("translation")) {
      const std::string why = Why(xml);
      if (!why.empty())
        found.push_back(context.toStdString() + ": " + source.toStdString() +
                        ": " + why);
    }
  }
  if (xml.hasError())
    found.push_back("not XML: " + xml.errorString().toStdString());
  return found;
}

// The check on small catalogues: each way a message can be left
// unfinished is named, a finished one is not.
TEST(UiLanguageTest, UnfinishedMessagesAreNamed) {
  struct Case {
    const char* translation;
    const char* found;  // null when finished
  };
  const std::vector<Case> cases = {
      {"<translation>好</translation>", nullptr},
      {"<translation type=\"unfinished\">好</translation>", "unfinished"},
      {"<translation type=\"unfinished\"></translation>", "unfinished"},
      {"<translation></translation>", "empty"},
      {"<translation/>", "empty"},
      {"<translation type=\"vanished\">好</translation>", nullptr},
      {"<translation type=\"obsolete\">好</translation>", nullptr},
      {"<translation><numerusform>%n 个</numerusform></translation>", nullptr},
      {"<translation><numerusform></numerusform></translation>", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.translation);
    const QByteArray ts =
        QByteArray(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<TS version=\"2.1\" language=\"zh_CN\"><context>"
            "<name>VQFrame</name><message><source>Two\nlines</source>") +
        c.translation + "</message></context></TS>";
    const std::vector<std::string> want =
        c.found
            ? std::vector<std::string>{std::string("VQFrame: Two\\nlines: ") +
                                       c.found}
            : std::vector<std::string>{};
    EXPECT_EQ(UnfinishedMessages(ts), want);
  }
  EXPECT_EQ(UnfinishedMessages("<TS><context>"),
            std::vector<std::string>{"not XML: Premature end of document."});
}

// Every message of both catalogues that the code still has is translated.
TEST(UiLanguageTest, EveryMessageOfTheCataloguesIsFinished) {
  for (const char* name : {"kestrium_zh_CN.ts", "kestrium_zh_TW.ts"}) {
    QFile file(QString::fromStdString(
        testing_support::SourceDir() +
        "/solutions/kestrium/startup/translations/" + name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    for (const std::string& message : UnfinishedMessages(file.readAll()))
      ADD_FAILURE() << name << ": " << message;
  }
}

TEST(UiLanguageTest, IconInTheResources) {
  startup_test::Application();
  program_resources::Init();
  EXPECT_TRUE(QFile::exists(":/kestrium.ico"));
}

}  // namespace
