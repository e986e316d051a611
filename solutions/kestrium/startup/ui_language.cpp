/*
 * Picks the interface language from the options and the locale name, then loads the program's and
 * Qt's catalogues for it from the resources and installs both.
 */
#include "ui_language.h"

#include <QCoreApplication>

namespace ui_language {

Language Choose(bool english, bool traditional, const QString& localeName) {
  if (english) return Language::kEnglish;
  // Tested before zh_CN, so -tw wins over a Simplified Chinese locale; "zh_CN" alone gives
  // Simplified, "en_US" English.
  if (traditional || localeName.contains(QLatin1String("zh_TW"))) {
    return Language::kTraditionalChinese;
  }
  if (localeName.contains(QLatin1String("zh_CN"))) {
    return Language::kSimplifiedChinese;
  }
  return Language::kEnglish;
}

void Translators::Install(Language language) {
  if (language == Language::kEnglish) return;
  // Both files share this suffix, e.g. ":/translations/kestrium_zh_TW.qm" and
  // ":/translations/qt_zh_TW.qm".
  const QString suffix = language == Language::kTraditionalChinese
                             ? QStringLiteral("zh_TW")
                             : QStringLiteral("zh_CN");
  (void)application_.load(QStringLiteral(":/translations/kestrium_") + suffix +
                          QStringLiteral(".qm"));
  QCoreApplication::installTranslator(&application_);
  (void)qt_.load(QStringLiteral(":/translations/qt_") + suffix +
                 QStringLiteral(".qm"));
  // Installed second, so Qt looks in this catalogue first for a text both contain.
  QCoreApplication::installTranslator(&qt_);
}

}  // namespace ui_language
