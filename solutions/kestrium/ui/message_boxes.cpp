/*
 * Sends every box through Run. Run either logs the message and returns the unattended answer, or
 * builds a QMessageBox with translated buttons and keeps it in the open-box list while exec runs.
 * The answer is stored on each box as a property, so DismissAll can end every open box, innermost
 * first, with that answer. Ask turns a missing unattended answer into the default button.
 */
#include "message_boxes.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <vector>

#include "port/log.h"

namespace message_boxes {

namespace {

// Checked by Run on each call; while it is set, no box is built.
std::atomic<bool> unattended{false};

// The boxes now open, innermost last (GUI thread only).
std::vector<QPointer<QMessageBox>>& OpenBoxes() {
  // QPointer entries turn null when their box is destroyed, which lets DismissAll skip them.
  static std::vector<QPointer<QMessageBox>> boxes;
  return boxes;
}

// The property under which each box carries its unattended answer for DismissAll.
const char* kAnswerProperty = "kestriumUnattendedAnswer";

QString ButtonText(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Yes:
      return QCoreApplication::translate("MessageBoxes", "Yes");
    case QMessageBox::No:
      return QCoreApplication::translate("MessageBoxes", "No");
    // Any other button, Ok included, reads "OK".
    default: return QCoreApplication::translate("MessageBoxes", "OK");
  }
}

port::LogLevel LevelOf(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Critical: return port::LogLevel::kError;
    case QMessageBox::Warning:
    case QMessageBox::Question: return port::LogLevel::kWarning;
    // Information and NoIcon boxes log at info level.
    default: return port::LogLevel::kInfo;
  }
}

QMessageBox::StandardButton Run(QMessageBox::Icon icon, QWidget* parent,
                                const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton,
                                QMessageBox::StandardButton unattendedAnswer) {
  if (unattended) {
    // For example, title "Disk", text "Full\nRetry?", Yes and No, and answer No log "Disk: Full
    // Retry? [No]"; line breaks become spaces so the message fits one log line.
    QString line = title + ": " + text.trimmed();
    line.replace('\n', ' ');
    if (buttons != QMessageBox::Ok) {
      line += " [" + ButtonText(unattendedAnswer) + "]";
    }
    port::Log(LevelOf(icon), "%s", line.toUtf8().constData());
    return unattendedAnswer;
  }
  // The box is built without buttons; then only Ok, Yes and No are added, in that order, with the
  // texts from ButtonText.
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  for (QMessageBox::StandardButton b :
       {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No}) {
    if (buttons & b) box.addButton(b)->setText(ButtonText(b));
  }
  FitTitle(&box);
  box.setDefaultButton(defaultButton);
  // Escape and closing the box answer No.
  if (buttons & QMessageBox::No) box.setEscapeButton(QMessageBox::No);
  box.setProperty(kAnswerProperty, static_cast<int>(unattendedAnswer));
  // The box is listed only while exec runs; it lives on this stack frame, so the QPointer is still
  // valid for the erase that follows.
  OpenBoxes().emplace_back(&box);
  const int result = box.exec();
  auto& open = OpenBoxes();
  open.erase(std::remove(open.begin(), open.end(), QPointer<QMessageBox>(&box)),
             open.end());
  // exec returns the pressed button's value, or the value DismissAll passed to done.
  return static_cast<QMessageBox::StandardButton>(result);
}

}  // namespace

void SetUnattended(bool on) { unattended = on; }
bool Unattended() { return unattended; }

void Critical(QWidget* parent, const QString& title, const QString& text) {
  Run(QMessageBox::Critical, parent, title, text, QMessageBox::Ok,
      QMessageBox::Ok, QMessageBox::Ok);
}

void Information(QWidget* parent, const QString& title, const QString& text) {
  Run(QMessageBox::Information, parent, title, text, QMessageBox::Ok,
      QMessageBox::Ok, QMessageBox::Ok);
}

void Plain(QWidget* parent, const QString& title, const QString& text) {
  Run(QMessageBox::NoIcon, parent, title, text, QMessageBox::Ok,
      QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton Ask(QMessageBox::Icon icon, QWidget* parent,
                                const QString& title, const QString& text,
                                QMessageBox::StandardButton defaultButton,
                                QMessageBox::StandardButton unattendedAnswer) {
  // NoButton means no unattended answer was given.
  if (unattendedAnswer == QMessageBox::NoButton)
    unattendedAnswer = defaultButton;
  return Run(icon, parent, title, text, QMessageBox::Yes | QMessageBox::No,
             defaultButton, unattendedAnswer);
}

void FitTitle(QMessageBox* box) {
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  // A box whose layout is not a grid is left as it is.
  if (!grid) return;
  // Room for the frame's icon and buttons beside the title.
  constexpr int kFrameButtons = 160;
  const int width =
      box->fontMetrics().horizontalAdvance(box->windowTitle()) + kFrameButtons;
  // A zero-height spacer on a new bottom row across all columns sets the box's minimum width to
  // the title's width plus 160.
  grid->addItem(
      new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
      grid->rowCount(), 0, 1, grid->columnCount());
}

void DismissAll() {
  // A copy: closing a box lets its caller go on, which may open another.
  const std::vector<QPointer<QMessageBox>> open = OpenBoxes();
  // The boxes are closed from the innermost one outward, so nested exec loops unwind in order.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    QMessageBox* box = *it;
    // done ends that box's exec with the stored answer, so Run returns it as if the box had been
    // answered unattended.
    if (box) box->done(box->property(kAnswerProperty).toInt());
  }
}

}  // namespace message_boxes
