/*
 * Answers message boxes from a 10 ms timer, which still fires inside a box's own exec() loop. Each
 * pass takes the active modal widget and skips anything that is not a visible QMessageBox or is
 * the box answered last. It then records the box and clicks one of its buttons.
 */
#include "kestrium/ui/common/modal_box_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace ui_test {

namespace {

QString Plain(QString text) { return text.remove('&'); }

}  // namespace

ModalBoxWatcher::ModalBoxWatcher(QObject* parent) : QObject(parent) {
  connect(&timer_, &QTimer::timeout, this, &ModalBoxWatcher::Poll);
  timer_.start(10);
}

void ModalBoxWatcher::SetAnswers(const QStringList& answers) {
  answers_ = answers;
}

QStringList ModalBoxWatcher::texts() const {
  QStringList out;
  for (const SeenBox& b : boxes_) out << b.text;
  return out;
}

void ModalBoxWatcher::Clear() {
  boxes_.clear();
  answers_.clear();
}

bool ModalBoxWatcher::WaitForBoxes(int count, int timeoutMs) {
  // Compares with >=, so boxes answered before the call also count.
  return QTest::qWaitFor([&] { return boxes_.size() >= count; }, timeoutMs);
}

void ModalBoxWatcher::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // A box already answered may still be on the stack for an instant.
  if (!box || !box->isVisible() || box == last_) return;
  // last_ is a QPointer and goes null when the box is deleted, so a later box at the same address
  // is not skipped.
  last_ = box;
  SeenBox seen;
  seen.title = box->windowTitle();
  seen.width = box->width();
  seen.text = box->text();
  seen.icon = box->icon();
  for (QAbstractButton* b : box->buttons()) seen.buttons << Plain(b->text());
  if (box->defaultButton())
    seen.defaultButton = Plain(box->defaultButton()->text());
  // Each box uses up one answer, even when no button matches it.
  QString wanted = answers_.isEmpty() ? QString() : answers_.takeFirst();
  QAbstractButton* press = nullptr;
  for (QAbstractButton* b : box->buttons()) {
    // Ampersands are stripped before comparing, so "&Yes" matches "Yes"; with duplicate texts the
    // last match wins.
    if (!wanted.isEmpty() && Plain(b->text()) == wanted) press = b;
  }
  if (!press) press = box->defaultButton();
  // Fallback order is the default button, then the first button; a box with no buttons is
  // rejected.
  if (!press && !box->buttons().isEmpty()) press = box->buttons().first();
  seen.pressed = press ? Plain(press->text()) : QString();
  boxes_.append(seen);
  if (press) {
    press->click();
  } else {
    box->reject();
  }
}

}  // namespace ui_test
