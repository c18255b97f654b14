#include "Unit1.h"
#include "framework/Application.h"

using framework::Application;

// What the program does to start (its environment, the engine, clean-up at
// every end) runs inside Initialize(), step by step in Startup.cpp.
int main() {
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form1);
  Application->Run();
  return 0;
}
