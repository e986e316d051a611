// Placeholder start-up: builds the engine and the window and runs the
// event loop; the start-up proper replaces it.
#include <QApplication>
#include <QMessageBox>

#include <memory>

#include "kestrium_globals.h"
#include "vqdevice.h"
#include "vqframe.h"
#include "vqsettings.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto settings = std::make_unique<VQSettings>();
  auto device = std::make_unique<VQDevice>(settings.get());
  TheSettings = settings.get();
  TheDevice = device.get();
  ProductVersion = "V2.1";
  ProductName = QObject::tr("Kestrium");
  ProductTitle = QString("%1 %2").arg(ProductName, ProductVersion);
  if (!device->InitDevice()) {
    QMessageBox::critical(nullptr, ProductTitle, QObject::tr("Can't find device!"));
    return -1;
  }
  int result;
  {
    VQFrame frame(false);
    frame.show();
    MainFrame = &frame;
    result = app.exec();
    MainFrame = nullptr;
  }
  settings->SetVideoSize(1920, 1080);
  device->UninitDevice();
  return result;
}
