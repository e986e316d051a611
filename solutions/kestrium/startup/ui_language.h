// The language of the user interface: none (English), Simplified or
// Traditional Chinese, from the options and the system locale. The
// program's catalogue and Qt's own (built standalone from Qt's base
// catalogue) are compiled into the resources under ":/translations/".
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UI_LANGUAGE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UI_LANGUAGE_H_

#include <QString>
#include <QTranslator>

namespace ui_language {

enum class Language { kEnglish, kSimplifiedChinese, kTraditionalChinese };

// -eng wins; then -tw or a locale name containing "zh_TW" gives Traditional
// Chinese; then a locale name containing "zh_CN" Simplified Chinese;
// anything else English.
Language Choose(bool english, bool traditional, const QString& localeName);

// The application's and Qt's translators, installed on the application
// for as long as they live. They must be destroyed before the application.
class Translators {
 public:
  Translators() = default;
  Translators(const Translators&) = delete;
  Translators& operator=(const Translators&) = delete;

  // Loads both catalogues of the language and installs them; nothing for
  // English. A catalogue that fails to load is installed all the same (it
  // then translates nothing).
  void Install(Language language);

 private:
  // Destroyed in the reverse order: Qt's first, then the application's.
  QTranslator application_;
  QTranslator qt_;
};

}  // namespace ui_language

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UI_LANGUAGE_H_
