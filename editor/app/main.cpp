// norvale: the one-line diagram editor.
#include "norvale_app.h"

int main(int argc, char** argv) {
  norvale::CNorvaleApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.exec();
}
