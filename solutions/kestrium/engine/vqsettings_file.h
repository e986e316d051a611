// The settings file reached through descriptors only, so that what is
// checked is what is read and replaced: a name swapped between the check
// and the write (a FIFO or a device node put in the file's place, or a
// link exchanged for one to them) is never opened in a way that blocks,
// never written through and never replaced.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_FILE_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_FILE_H_

#include <sys/stat.h>

#include <QByteArray>
#include <QString>

#include "port/fd.h"

class VQSettingsFile {
 public:
  // Opens the file at path. A symbolic link there (a dot-file manager's)
  // is followed by its text, up to a few links deep; the final name is
  // opened without following a link and without blocking, and the file
  // opened is checked through its descriptor: a regular file of this user
  // of at most maxBytes. Nothing at the final name is no problem: the
  // first Replace creates the file.
  VQSettingsFile(const QString& path, qint64 maxBytes);

  // Empty while the file may be used; otherwise why not (English, for the
  // log: "is a FIFO").
  const QString& Problem() const { return problem_; }
  bool Missing() const { return !fd_; }
  // Through a symbolic link: the file keeps the mode its owner gave it.
  bool Linked() const { return linked_; }

  // The whole file as opened (empty while missing); false on an error.
  bool Read(QByteArray* bytes);
  // Holds the file's advisory lock while this object lives, so that two
  // programs merging their changes into it take turns; false when another
  // holds it longer than a moment (the caller goes on without).
  bool Lock();
  // True while the final name still holds the file opened (or still
  // nothing): another program did not replace it meanwhile.
  bool Current() const;
  // What a file that is not a regular one is, for the log.
  static const char* Kind(const struct stat& st);
  // Puts bytes in the file's place: a new file beside it (mode 0600 for a
  // file reached directly, the old file's mode through a link), exchanged
  // with the final name in one step, so a reader finds the old content or
  // the new. When what the exchange took out is not the file opened, the
  // exchange is undone, nothing is left behind and Problem() says so.
  bool Replace(const QByteArray& bytes);

 private:
  void CheckOwnerAndSize();

  QString problem_;
  bool linked_ = false;
  qint64 maxBytes_;
  port::UniqueFd folder_;  // holds the final name
  QByteArray name_;        // the final name in folder_
  port::UniqueFd fd_;      // the file opened (read only)
  struct stat st_ {};
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_VQSETTINGS_FILE_H_
