/*
 * Rewrites the engine's context menu just before it is shown. The handler first takes out unwanted
 * items and notes where they stood, then puts the program's own items in those places, and last
 * clears up separators left without neighbours. Each new item carries a named action, and the name
 * alone decides, when the item is chosen, which operation of the component runs.
 */
#include "browser/WebKitPageMenu.h"

#include "browser/Address.h"

#include <glib/gi18n.h>

#include <string>
#include <vector>

namespace browser {

namespace {

// A link opens in a new window of the program's own (the item is ours); other
// things a page would open in one stay in this pane, so items that promise
// one are not offered. A word added to the dictionary would be written to a
// file, and nothing is kept.
bool Promises(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:  // replaced by ours
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return true;
    // Items not named above stay, separators among them, so removals can leave separators side by
    // side for Tidy to clear.
    default:
      return false;
  }
}

// The page's own commands, which the pane offers itself.
bool PageCommand(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    default:
      return false;
  }
}

bool IsSeparator(WebKitContextMenuItem* item) {
  return webkit_context_menu_item_is_separator(item);
}

// No separator at either end or next to another.
void Tidy(WebKitContextMenu* menu) {
  // Starts as true so that a separator at the very top counts as a repeated one and goes.
  bool previous_separator = true;
  // Items are gathered first and removed after the walk, because removing one changes the list
  // being walked.
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool separator = IsSeparator(item);
    if (separator && previous_separator) drop.push_back(item);
    previous_separator = separator;
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // The walk leaves at most one separator at the end, so one removal is enough. For example,
  // separator, A, separator, separator, B, separator loses its first and fourth entries above and
  // its last here, leaving A, separator, B.
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu); last && IsSeparator(last))
    webkit_context_menu_remove(menu, last);
}

struct Dropped {
  // Both positions count only the items that stay, so they can be used for inserting once the
  // others are gone.
  int commands_at = -1;    // where the page's commands stood, -1 where the menu had none
  int new_window_at = -1;  // where the engine's "Open Link in New Window" stood
};

// Takes out the page's commands and the promises of windows.
Dropped DropOwnAndPromises(WebKitContextMenu* menu) {
  Dropped at;
  std::vector<WebKitContextMenuItem*> drop;
  int position = 0;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next, ++position) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    // The place this item would have after the removals: with one item already marked, an item at
    // position 2 gives 1.
    const int here = position - int(drop.size());
    // Only the first command found sets the place; the whole group goes in there.
    if (PageCommand(action) && at.commands_at < 0) at.commands_at = here;
    if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW) at.new_window_at = here;
    if (PageCommand(action) || Promises(action)) drop.push_back(item);
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  return at;
}

}  // namespace

PageMenu::PageMenu(WebKitWebView* view, Component& commands, Report report)
    : view_(view), commands_(commands), report_(std::move(report)) {
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
}

PageMenu::~PageMenu() {
  // The handler holds a bare pointer to this object, so it must go before the object does; the
  // view must therefore still exist here.
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean PageMenu::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                 WebKitHitTestResult* hit, gpointer data) {
  auto* self = static_cast<PageMenu*>(data);
  return Guarded(self->report_, [&]() -> gboolean {
    const Dropped at = DropOwnAndPromises(menu);
    // Stays null away from a link, and then no item for a new window is added.
    const char* link = webkit_hit_test_result_context_is_link(hit)
                           ? webkit_hit_test_result_get_link_uri(hit)
                           : nullptr;
    if (at.new_window_at >= 0 && link) {
      // The link travels with the item as its string target, which has to match the parameter type
      // given here; activation hands it to OnAction.
      GSimpleAction* action = g_simple_action_new("new-window", G_VARIANT_TYPE_STRING);
      g_signal_connect(action, "activate", G_CALLBACK(OnAction), self);
      webkit_context_menu_insert(
          menu,
          webkit_context_menu_item_new_from_gaction(G_ACTION(action), _("Open Link in New _Window"),
                                                    g_variant_new_string(link)),
          at.new_window_at);
      // The menu item keeps its own reference, so the one from creation is given up.
      g_object_unref(action);
    }
    if (at.commands_at >= 0) self->InsertCommands(menu, at.commands_at);
    Tidy(menu);
    // TRUE tells the engine not to show the menu, so an empty one never appears.
    return webkit_context_menu_get_n_items(menu) == 0;
  });
}

void PageMenu::InsertCommands(WebKitContextMenu* menu, int at) {
  // Null until the view has an address; the commands that need a page are then greyed out.
  const bool shown = webkit_web_view_get_uri(view_) != nullptr;
  struct Command {
    const char* name;
    const char* label;
    bool enabled;
  };
  // Rows appear in the menu in this order, and a row without a name stands for a separator.
  // Enabled states and the trackers label are read as the menu is built, so they are fresh each
  // time it opens.
  const Command commands[] = {
      {"back", _("_Back"), commands_.CanGoBack()},
      {"forward", _("_Forward"), commands_.CanGoForward()},
      {"stop", _("_Stop"), commands_.IsLoading()},
      {"reload", _("_Reload"), shown},
      {nullptr, nullptr, false},
      {"find", _("_Find…"), shown},
      {"print", _("_Print…"), shown},
      {"copy-page-address", _("Copy Page _Address"), shown},
      // Only a site has trackers to let through.
      {"trackers",
       commands_.TrackersBlocked() ? _("Let _Trackers Through on This Site")
                                   : _("Block _Trackers on This Site"),
       true},
  };
  const char* uri = webkit_web_view_get_uri(view_);
  for (const Command& command : commands) {
    // g_strcmp0 accepts the separator's null name. A skipped row leaves the insert position alone,
    // so no gap arises.
    if (g_strcmp0(command.name, "trackers") == 0 && !(uri && IsWeb(uri))) continue;
    if (!command.name) {
      webkit_context_menu_insert(menu, webkit_context_menu_item_new_separator(), at++);
      continue;
    }
    // The name must match one that OnAction compares with; an unknown name would do nothing when
    // chosen.
    GSimpleAction* action = g_simple_action_new(command.name, nullptr);
    g_simple_action_set_enabled(action, command.enabled);
    g_signal_connect(action, "activate", G_CALLBACK(OnAction), this);
    webkit_context_menu_insert(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), command.label, nullptr),
        at++);
    g_object_unref(action);
  }
}

void PageMenu::OnAction(GSimpleAction* action, GVariant* parameter, gpointer data) {
  auto* self = static_cast<PageMenu*>(data);
  Guarded(self->report_, [&] {
    Component& page = self->commands_;
    const std::string name = g_action_get_name(G_ACTION(action));
    if (name == "back")
      (void)page.GoBack();
    else if (name == "forward")
      (void)page.GoForward();
    else if (name == "stop")
      page.Stop();
    else if (name == "reload")
      page.Reload(false);
    else if (name == "find")
      page.signal_find_requested.emit();
    else if (name == "print")
      page.Print();
    else if (name == "new-window" && parameter)
      page.signal_open_window.emit(g_variant_get_string(parameter, nullptr));
    else if (name == "copy-page-address") {
      // The address is read when the item is chosen, so it is that of the page shown then; without
      // one the clipboard keeps what it had.
      if (const char* uri = webkit_web_view_get_uri(self->view_))
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), uri, -1);
    } else if (name == "trackers")
      page.ToggleTrackerBlocking();
  });
}

}  // namespace browser
