/*
 * Gives the form's widgets and handlers their names, then turns clicks and the Enter key into
 * calls on WebBrowser1. Button4 and Enter share one path, Navigate(), which reads the address box
 * through the global Form1.
 */
#include "Unit1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder)
    : TForm(cobject, builder) {
  Field(Panel1, "Panel1");
  Field(WebBrowser1, "WebBrowser1");
  Field(Button1, "Button1");
  Field(Button2, "Button2");
  Field(Button3, "Button3");
  Field(Edit1, "Edit1");
  Field(Button4, "Button4");
  Bind<TForm1>({
      {"Button1Click", &TForm1::Button1Click},
      {"Button4Click", &TForm1::Button4Click},
      {"Button2Click", &TForm1::Button2Click},
      {"Button3Click", &TForm1::Button3Click},
      {"Edit1KeyPress", &TForm1::Edit1KeyPress},
  });
}

void Navigate() {
  const Glib::ustring text = Form1->Edit1->get_text();
  // The box holds valid UTF-8 only, so the conversion cannot fail.
  Form1->WebBrowser1->Navigate(browser::ToWide(text.raw()).value_or(u""));
}

void TForm1::Button1Click(TObject*) {
  // Whatever going back throws ends here; what GoForward or Refresh throws reaches the handler's
  // caller.
  try {
    WebBrowser1->GoBack();
  } catch (...) {
  }
}

void TForm1::Button4Click(TObject*) {
  Navigate();
}

void TForm1::Button2Click(TObject*) {
  WebBrowser1->GoForward();
}

void TForm1::Button3Click(TObject*) {
  WebBrowser1->Refresh();
}

void TForm1::Edit1KeyPress(TObject*, char16_t& Key) {
  // 13 is carriage return, the Enter key; Key itself stays unchanged.
  if (Key == 13) Navigate();
}
