/*
 * Declares the form, whose widget pointers stay null until its constructor passes them to Field by
 * name, and the global pointer that lets the free function Navigate() reach them.
 */
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/entry.h>

#include "browser/WebBrowser.h"
#include "framework/Forms.h"

using framework::TObject;

class TForm1 : public framework::TForm {
 public:
  static constexpr const char* Resource = "TFORM1";
  static constexpr const char* Name = "Form1";

  Gtk::Container* Panel1 = nullptr;
  browser::TWebBrowser* WebBrowser1 = nullptr;
  Gtk::Button* Button1 = nullptr;
  Gtk::Button* Button2 = nullptr;
  Gtk::Button* Button3 = nullptr;
  Gtk::Entry* Edit1 = nullptr;
  Gtk::Button* Button4 = nullptr;

  void Button1Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Edit1KeyPress(TObject* Sender, char16_t& Key);

  TForm1(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder);
};

/* Must point to a constructed form before Navigate() runs, so before Button4 or Enter is handled. */
extern TForm1* Form1;

void Navigate();
