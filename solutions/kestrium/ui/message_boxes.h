// Every message box of the program goes through here, so that a run with
// no one at the screen (the headless start of run.sh) logs the message and
// takes the default answer instead of waiting for ever on a box nobody
// sees, and so that the shutdown road can answer the boxes still open.
//
// GUI thread only. The boxes are modal and run their own event loop, so
// queued work (an engine error, a second start's command) may run while
// one is open; callers guard against running again inside themselves.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_MESSAGE_BOXES_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_MESSAGE_BOXES_H_

#include <QMessageBox>
#include <QString>

class QWidget;

namespace message_boxes {

// From now on, messages are logged and answered with their default button.
void SetUnattended(bool unattended);
bool Unattended();

// A box with the single button "OK": critical, information or, for the
// About box, without icon. Returns when it is answered.
void Critical(QWidget* parent, const QString& title, const QString& text);
void Information(QWidget* parent, const QString& title, const QString& text);
void Plain(QWidget* parent, const QString& title, const QString& text);

// A question with the buttons "Yes" and "No"; defaultButton is Yes or No.
// Returns the button pressed; closing the box answers "No". Unattended,
// and when DismissAll closes it, it answers unattendedAnswer, which is the
// default button unless given: a question whose default only makes sense
// with someone at the screen (retry after freeing disk space) names the
// other one.
QMessageBox::StandardButton Ask(
    QMessageBox::Icon icon, QWidget* parent, const QString& title,
    const QString& text, QMessageBox::StandardButton defaultButton,
    QMessageBox::StandardButton unattendedAnswer = QMessageBox::NoButton);

// Widens a box so that its title fits beside the window frame's buttons;
// a box with a short text (and a short translation of it) would otherwise
// be narrower than its title, which the window manager then cuts.
void FitTitle(QMessageBox* box);

// Closes every box now open as if it had been answered unattended (the
// shutdown road: a termination signal while a box waits).
void DismissAll();

}  // namespace message_boxes

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_MESSAGE_BOXES_H_
