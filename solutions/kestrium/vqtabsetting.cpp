/*
 * Builds the Settings page as one centred, word-wrapped label in a vertical layout, and registers
 * it with the engine as an observer; the tab container calls RefreshFormatLists whenever this tab
 * is chosen.
 */
#include "vqtabsetting.h"

#include <QLabel>
#include <QVBoxLayout>

#include "kestrium_globals.h"
#include "vqdevice.h"

VQTabSetting::VQTabSetting(QWidget* parent) : QWidget(parent) {
  auto* label = new QLabel(
      tr("Capture format, encoder, storage folder and streaming settings "
         "will be chosen here."),
      this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  TheDevice->AddNotify(this);
}

void VQTabSetting::RefreshFormatLists() {}
