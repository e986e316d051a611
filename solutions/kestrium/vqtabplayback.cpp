/*
 * Builds the Playback page as one centred, word-wrapped label in a vertical layout, and registers
 * the page with the engine as an observer when it is constructed.
 */
#include "vqtabplayback.h"

#include <QLabel>
#include <QVBoxLayout>

#include "kestrium_globals.h"
#include "vqdevice.h"

VQTabPlayback::VQTabPlayback(QWidget* parent) : QWidget(parent) {
  auto* label =
      new QLabel(tr("Recordings and snapshots will be listed here."), this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  TheDevice->AddNotify(this);
}

void VQTabPlayback::OnSetFolder() {}
