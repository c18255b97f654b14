// Forms read from a stored description: a GtkBuilder file in the program's
// resources whose signal handlers name methods of the form's class.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtkmm/builder.h>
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

// One entry of a form's handler table: a method named as in the description.
template <class F>
struct Handler {
  using NotifyEvent = void (F::*)(TObject* Sender);
  using KeyPressEvent = void (F::*)(TObject* Sender, char16_t& Key);
  const char* name;
  std::variant<NotifyEvent, KeyPressEvent> method;
};

// The character a key press types, as a 16-bit code (13 for the Enter keys),
// or 0 for a key that types nothing.
char16_t KeyChar(const GdkEventKey* event);

class TForm : public Gtk::Window {
 public:
  TForm(BaseObjectType* cobject, const Glib::RefPtr<Gtk::Builder>& builder);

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
    for (const auto& entry : table) {
      F* form = static_cast<F*>(this);
      if (auto method = std::get_if<typename Handler<F>::NotifyEvent>(&entry.method))
        bindings.push_back({entry.name, [form, m = *method](TObject* s) { (form->*m)(s); }, {}});
      else
        bindings.push_back(
            {entry.name, {}, [form, m = std::get<1>(entry.method)](TObject* s, char16_t& k) {
               (form->*m)(s, k);
             }});
    }
    Connect(bindings);
  }

 private:
  struct Binding {
    std::string name;
    std::function<void(TObject*)> notify;
    std::function<void(TObject*, char16_t&)> key_press;
  };
  bool Find(const char* name);
  void Connect(const std::vector<Binding>& bindings);

  Glib::RefPtr<Gtk::Builder> builder_;
};

// Reads the description of F (the resource named after F's class, in upper
// case) and makes the form; F names its description through F::Resource.
Glib::RefPtr<Gtk::Builder> ReadDescription(const char* resource);

template <class F>
std::unique_ptr<F> LoadForm() {
  auto builder = ReadDescription(F::Resource);
  F* form = nullptr;
  builder->get_widget_derived(F::Name, form);
  if (!form) throw EResNotFound(std::string("The window description has no window ") + F::Name);
  return std::unique_ptr<F>(form);
}

}  // namespace framework
