// Every message box of the program goes through here, so that a run with
// no one at the screen (the headless start of run.sh) logs the message and
// takes the default answer instead of waiting for ever on a box nobody
// sees.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_MESSAGE_BOXES_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_MESSAGE_BOXES_H_

#include <QMessageBox>
#include <QString>

namespace message_boxes {

// From now on, messages are logged and answered with their default button.
void SetUnattended(bool unattended);
bool Unattended();

}  // namespace message_boxes

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_MESSAGE_BOXES_H_
