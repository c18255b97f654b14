#include "Unit1.h"
#include "framework/Application.h"

using framework::Application;

int main() {
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form1);
  Application->Run();
  return 0;
}
