// Forms read from a stored description: a GtkBuilder file in the program's
// resources whose signal handlers name methods of the form's class, and whose
// panels (class "TPanel") keep each control at its stored place.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtkmm/builder.h>
#include <gtkmm/entry.h>
#include <gtkmm/selectiondata.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "framework/Exceptions.h"

namespace framework {

using TObject = Gtk::Widget;

// A description that cannot make the form it is read for.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

// The handlers a description can bind, by the events they take.
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;
using Event = std::variant<TNotifyEvent, TKeyPressEvent>;

// One entry of a form's handler table: a method named as in the description.
template <class F>
struct Handler {
  using NotifyMethod = void (F::*)(TObject* Sender);
  using KeyPressMethod = void (F::*)(TObject* Sender, char16_t& Key);

  const char* name;
  std::variant<NotifyMethod, KeyPressMethod> method;

  // The method as a handler of `form`.
  Event For(F* form) const {
    return std::visit([form](auto m) { return Bound(form, m); }, method);
  }

 private:
  static Event Bound(F* form, NotifyMethod m) {
    return TNotifyEvent([form, m](TObject* sender) { (form->*m)(sender); });
  }
  static Event Bound(F* form, KeyPressMethod m) {
    return TKeyPressEvent([form, m](TObject* sender, char16_t& key) { (form->*m)(sender, key); });
  }
};

// The character a key press types, as a 16-bit code (13 for the Enter keys),
// or 0 for a key that types nothing.
char16_t KeyChar(const GdkEventKey* event);

// A form shows with the focus in its first text box, which its window keys
// (Ctrl+L, Alt+D, F6) come back to, and into which the command line's address
// and whatever is dropped on the form are typed.
class TForm : public Gtk::Window {
 public:
  TForm(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder);

  // Types `text` into the first text box in place of what it held and, with
  // `enter`, presses Enter there, as a person would: the box's handlers see it.
  void Type(const std::string& text, bool enter = true);

  // The first text box in the tab order, if any.
  Gtk::Entry* TextBox();

  // What a drop hands over, as it would be typed: the first address of a
  // list of them, or the text. Empty when it carries neither.
  static std::string Dropped(const Gtk::SelectionData& data);

 protected:
  // Takes a control from the description; a control it lacks is an error.
  template <class W>
  void Field(W*& field, const char* name) {
    if constexpr (std::is_constructible_v<W, typename W::BaseObjectType*,
                                          const Glib::RefPtr<Gtk::Builder>&>) {
      if (Find(name)) builder_->get_widget_derived(name, field);
    } else {
      if (Find(name)) builder_->get_widget(name, field);
    }
    if (!field) throw EResNotFound("The window description has no control " + std::string(name));
  }

  // Connects the description's handler names to the form's methods.
  template <class F>
  void Bind(std::initializer_list<Handler<F>> table) {
    std::vector<Binding> bindings;
    for (const auto& entry : table)
      bindings.push_back({entry.name, entry.For(static_cast<F*>(this))});
    Connect(bindings);
  }

 private:
  struct Binding {
    std::string name;
    Event handler;
  };
  bool Find(const char* name);
  void Connect(const std::vector<Binding>& bindings);
  bool OnKey(GdkEventKey* event);
  void FocusTextBox();
  void FocusAfterTextBox();
  void TakeDrops(Gtk::Entry& box);

  Glib::RefPtr<Gtk::Builder> builder_;
  std::map<GtkWidget*, TKeyPressEvent> key_presses_;  // the description's, by control
  bool shown_ = false;
};

// Gives `control` the whole of the panel it is placed on, over the stored
// layout, while `fill` holds: the other controls of the panel give way, and
// come back at their places after.
void FillPanel(Gtk::Widget& control, bool fill);

// Reads the description stored under `resource` (the form's class name in
// upper case), with its style sheet when it has one.
Glib::RefPtr<Gtk::Builder> ReadDescription(const char* resource);

// Makes the form F from its description; F names it through F::Resource and
// its window through F::Name.
template <class F>
std::unique_ptr<F> LoadForm() {
  auto builder = ReadDescription(F::Resource);
  F* form = nullptr;
  builder->get_widget_derived(F::Name, form);
  if (!form) throw EResNotFound(std::string("The window description has no window ") + F::Name);
  return std::unique_ptr<F>(form);
}

}  // namespace framework
