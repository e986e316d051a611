// The product identity: the texts the title, the About box and the message
// boxes show, with built-in defaults that a branding file "VQSystem.dat"
// may replace. The file is an INI file with the group [Copyright] and the
// keys Version, Product, Company, Copyright, Web and Image (the path of the
// logo shown over the preview when there is no live picture). It is read
// from the executable's folder, then from $XDG_CONFIG_HOME/kestrium/, each
// key of a later file replacing the earlier value: a user's own file wins.
// Under the locales zh_CN and zh_TW the file is read as GB2312, elsewhere as
// UTF-8. A value that holds a comma must be quoted ("Orvane, Ltd."), as
// INI files want.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_BRANDING_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_BRANDING_H_

#include <QString>
#include <QStringList>

namespace branding {

constexpr char kFileName[] = "VQSystem.dat";

struct Identity {
  QString version;  // ProductVersion
  QString product;  // ProductName
  QString company;  // CompanyName
  QString rights;   // RightsNotice
  QString web;      // WebAddress
  QString image;    // LogoImagePath

  // "%1 %2" of product and version: the window's and the boxes' title.
  QString Title() const;
};

// The built-in identity, translated by the installed translators.
Identity Defaults();

// Reads one branding file over *identity: each key present replaces its
// text. A missing or unreadable file changes nothing.
void ReadFile(const QString& path, const QString& localeName,
              Identity* identity);

// The folders searched, in order: the executable's, then the user's.
QStringList Folders();

// The defaults, then the branding file of each folder in turn.
Identity Read(const QStringList& folders, const QString& localeName);

// Fills the program's identity texts (kestrium_globals.h).
void Publish(const Identity& identity);

}  // namespace branding

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_BRANDING_H_
