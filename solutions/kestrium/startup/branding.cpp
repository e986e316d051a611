#include "branding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include "kestrium_globals.h"
#include "port/log.h"
#include "program_paths.h"

namespace branding {

namespace {

// The keys in the order they are read, with the text each one sets.
struct Key {
  const char* name;
  QString Identity::*text;
};

constexpr Key kKeys[] = {
    {"Copyright/Version", &Identity::version},
    {"Copyright/Product", &Identity::product},
    {"Copyright/Company", &Identity::company},
    {"Copyright/Copyright", &Identity::rights},
    {"Copyright/Web", &Identity::web},
    {"Copyright/Image", &Identity::image},
};

// An unquoted value with commas reads as a list; its parts are put back
// together rather than lost, though the spacing around the commas may
// differ from the file's.
QString Text(const QVariant& value, const char* key) {
  if (value.type() == QVariant::StringList) {
    port::LogWarning("branding value %s has unquoted commas", key);
    return value.toStringList().join(QStringLiteral(", "));
  }
  return value.toString();
}

}  // namespace

QString Identity::Title() const {
  return QStringLiteral("%1 %2").arg(product, version);
}

Identity Defaults() {
  Identity identity;
  identity.version = QStringLiteral("V2.1");
  identity.product = QCoreApplication::translate("Startup", "Kestrium");
  identity.company = QCoreApplication::translate("Startup", "Orvane");
  return identity;
}

void ReadFile(const QString& path, const QString& localeName,
              Identity* identity) {
  if (!QFileInfo(path).isFile()) return;
  QSettings file(path, QSettings::IniFormat);
  // The locales whose branding files have always been written in GB2312,
  // Traditional Chinese included. Elsewhere UTF-8, what text files are on
  // Linux (QSettings would read Latin-1 by default, garbling any other
  // letter).
  const bool gb2312 = localeName == QLatin1String("zh_CN") ||
                      localeName == QLatin1String("zh_TW");
  file.setIniCodec(gb2312 ? "GB2312" : "UTF-8");
  for (const Key& key : kKeys) {
    const QString name = QLatin1String(key.name);
    if (file.contains(name)) {
      identity->*key.text = Text(file.value(name), key.name);
    }
  }
}

QStringList Folders() {
  QStringList folders;
  const QString exeFolder = program_paths::GetExeFolder();
  if (!exeFolder.isEmpty()) folders << exeFolder;
  folders << QStandardPaths::writableLocation(
                 QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/kestrium");
  return folders;
}

Identity Read(const QStringList& folders, const QString& localeName) {
  Identity identity = Defaults();
  for (const QString& folder : folders) {
    ReadFile(folder + '/' + QLatin1String(kFileName), localeName, &identity);
  }
  return identity;
}

void Publish(const Identity& identity) {
  ProductVersion = identity.version;
  ProductName = identity.product;
  CompanyName = identity.company;
  RightsNotice = identity.rights;
  WebAddress = identity.web;
  LogoImagePath = identity.image;
  ProductTitle = identity.Title();
}

}  // namespace branding
