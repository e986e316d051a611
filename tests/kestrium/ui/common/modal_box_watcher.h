// Answers the modal message boxes of the code under test: a timer finds
// the active QMessageBox (also inside the box's own event loop), records
// its title, text, icon and buttons, and presses the button the test asked
// for, or the default one. No test ever blocks on a box.
#ifndef KESTRIUM_TESTS_KESTRIUM_UI_COMMON_MODAL_BOX_WATCHER_H_
#define KESTRIUM_TESTS_KESTRIUM_UI_COMMON_MODAL_BOX_WATCHER_H_

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace ui_test {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // texts without mnemonics, in the box's order
  QString defaultButton;
  QString pressed;
  int width = 0;  // as laid out when the box was answered
};

class ModalBoxWatcher : public QObject {
  Q_OBJECT

 public:
  explicit ModalBoxWatcher(QObject* parent = nullptr);

  // Button texts to press, one per box in order; a box beyond the list
  // gets its default button (or its only one).
  void SetAnswers(const QStringList& answers);
  const QList<SeenBox>& boxes() const { return boxes_; }
  QStringList texts() const;
  void Clear();
  // Processes events until count boxes have been answered; false after
  // timeoutMs.
  bool WaitForBoxes(int count, int timeoutMs = 10000);

 private slots:
  void Poll();

 private:
  QTimer timer_;
  QStringList answers_;
  QList<SeenBox> boxes_;
  QPointer<QMessageBox> last_;
};

}  // namespace ui_test

#endif  // KESTRIUM_TESTS_KESTRIUM_UI_COMMON_MODAL_BOX_WATCHER_H_
